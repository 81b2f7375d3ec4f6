#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class ZBPreferences;

// The pass phrase and nonce text that a settings store enciphers its values with. Values stored
// under one pair can be read only with the same pair. Never logged.
struct ZBSettingsCipherPair {
    std::string passPhrase;   // printable characters; its SHA-256 digest is the key
    std::string nonceText;    // 23 characters; with its terminator the 24-byte nonce
};

// The stored-value cipher a settings store enciphers its values with. It belongs to the network
// library, above this one, so the store's owner hands its two functions in (encryptTextValue and
// decryptTextValue). Results come from malloc; null means the value could not be made.
struct ZBStoredValueCipher {
    char* (*encipher)(const char* passPhrase, const char* nonceText, const void* data, size_t length,
                      uint8_t* tagOut) = nullptr;
    uint8_t* (*decipher)(const char* passPhrase, const char* nonceText, const char* storedText, size_t* plainLength,
                         const uint8_t* tag) = nullptr;
};

// The pair from the settings "SettingsStorePassPhrase" and "SettingsStoreNonceText" of the store
// (null: the process-wide one, when loaded), each falling back to its catalogue default when
// absent. A pass phrase that is empty or a nonce text that is not 23 characters long cannot
// make a key or nonce: the default pair is used then, with a log line. Any thread.
ZBSettingsCipherPair getSettingsCipherPair(const ZBPreferences* preferences = nullptr);
