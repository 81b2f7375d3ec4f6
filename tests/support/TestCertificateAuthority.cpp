/*
 * Makes a CA and a server certificate with OpenSSL and writes them out as PEM files. The order in
 * make() is fixed: both keys, the self-signed CA certificate, then the server certificate, which
 * takes its issuer name from the CA certificate and its signature from the CA key, and last the
 * files. The object owns the keys and certificates until its destructor, so a make() that stops
 * half way needs no cleanup of its own. The CA key stays in memory.
 */
#include "tests/support/TestCertificateAuthority.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <cstdio>

namespace {

std::string openSslError(const char* what)
{
    char text[256] = {};
    ERR_error_string_n(ERR_get_error(), text, sizeof text);
    return std::string(what) + ": " + text;
}

bool addExtension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // "hash" is computed from the key in cert and "keyid" is read from issuer, so the public key
    // must be set before extensions are added.
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (!extension)
        return false;
    const bool added = X509_add_ext(cert, extension, -1) == 1;
    // X509_add_ext stores a copy, so this one is freed whether or not it was added.
    X509_EXTENSION_free(extension);
    return added;
}

// A certificate valid from an hour ago for a day, for key, signed by issuerKey (itself when
// issuer is null).
X509* makeCertificate(EVP_PKEY* key, const char* commonName, long serial, X509* issuer, EVP_PKEY* issuerKey,
                      bool authority)
{
    X509* cert = X509_new();
    if (!cert)
        return nullptr;
    // The field counts from zero: 2 means X.509 version 3, which extensions need.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("NorvikDecks tests"),
                               -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1,
                               -1, 0);
    // A self-signed certificate names itself as issuer, so its subject must be complete by now.
    X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
    X509* signer = issuer ? issuer : cert;
    bool ok = true;
    if (authority) {
        ok = addExtension(cert, signer, NID_basic_constraints, "critical,CA:TRUE") &&
             addExtension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign") &&
             addExtension(cert, signer, NID_subject_key_identifier, "hash");
    } else {
        // "keyid:always" fails unless the issuer has a subject key identifier, which the authority
        // branch gives the CA.
        ok = addExtension(cert, signer, NID_basic_constraints, "critical,CA:FALSE") &&
             addExtension(cert, signer, NID_key_usage, "critical,digitalSignature,keyEncipherment") &&
             addExtension(cert, signer, NID_ext_key_usage, "serverAuth") &&
             addExtension(cert, signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost") &&
             addExtension(cert, signer, NID_authority_key_identifier, "keyid:always");
    }
    // Signing comes last because the signature covers all the fields set above; the result is the
    // signature's length, 0 on failure.
    if (!ok || X509_sign(cert, issuerKey ? issuerKey : key, EVP_sha256()) == 0) {
        X509_free(cert);
        return nullptr;
    }
    return cert;
}

// Writes through a descriptor opened with mode 0600, so the file is never readable by others.
bool writePrivateFile(const std::string& path, X509* cert, EVP_PKEY* key)
{
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return false;
    FILE* file = fdopen(descriptor, "w");
    if (!file) {
        ::close(descriptor);
        return false;
    }
    // A non-null cert selects what is written; otherwise it is the key, unencrypted as no cipher
    // is given.
    const bool written = cert ? PEM_write_X509(file, cert) == 1
                              : PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    // fclose stands first so the file is closed after a failed write too, and a failed flush
    // counts as failure.
    return std::fclose(file) == 0 && written;
}

}  // namespace

TestCertificateAuthority::~TestCertificateAuthority()
{
    // OpenSSL's free functions accept null, which is what members not reached by make() still
    // hold.
    X509_free(serverCert);
    EVP_PKEY_free(serverPrivateKey);
    X509_free(caCert);
    EVP_PKEY_free(caKey);
}

bool TestCertificateAuthority::make(const std::string& folder, std::string* error)
{
    // P-256 keys: made in well under a millisecond, so every fixture can have its own CA.
    caKey = EVP_EC_gen("P-256");
    serverPrivateKey = EVP_EC_gen("P-256");
    if (!caKey || !serverPrivateKey) {
        *error = openSslError("cannot make the test keys");
        return false;
    }
    caCert = makeCertificate(caKey, "NorvikDecks test CA", 1, nullptr, nullptr, true);
    serverCert = caCert ? makeCertificate(serverPrivateKey, "127.0.0.1", 2, caCert, caKey, false) : nullptr;
    if (!caCert || !serverCert) {
        *error = openSslError("cannot make the test certificates");
        return false;
    }
    caPath = folder + "/ca.pem";
    if (!writePrivateFile(caPath, caCert, nullptr) || !writePrivateFile(folder + "/server.pem", serverCert, nullptr) ||
        !writePrivateFile(folder + "/server-key.pem", nullptr, serverPrivateKey)) {
        *error = "cannot write the test certificates into " + folder;
        return false;
    }
    return true;
}
