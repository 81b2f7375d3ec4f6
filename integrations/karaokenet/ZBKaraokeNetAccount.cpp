// The account side of the song shop client: login and logout, the auto-login file, new accounts,
// the account form's country and state lists and the order list.

#include <cjson/cJSON.h>
#include <libxml/parser.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/ZBFileSystem.h"
#include "common/ZBLogging.h"
#include "common/ZBSafeFile.h"
#include "common/ZBXMLHelpers.h"
#include "integrations/karaokenet/ZBKaraokeNet.h"
#include "integrations/runtime/ZBJsonText.h"
#include "net/cipherPrimitives.h"
#include "net/md5Digest.h"
#include "net/storedValueCipher.h"

namespace {

// The shop's login buffers hold 255 bytes and a terminator: longer texts are refused, never cut.
constexpr size_t kMaxLoginBytes = 255;
// The longest hash kept from the auto-login file (a SHA-256 in hexadecimal).
constexpr size_t kMaxHashBytes = 64;
// The backup's name is derived from this one by appending ".bak", so loading, saving and deleting
// stay in step as long as they all go through autoloadPath.
constexpr const char* kAutoloadName = "autoload.xml";
constexpr const char* kParseFailed = "failed to parse server response data";

// A cJSON tree has to be released through cJSON_Delete, which frees the children as well. Pointers
// taken from the tree, such as a member's valuestring, die with the owning Json.
struct JsonDeleter {
    void operator()(cJSON* json) const { cJSON_Delete(json); }
};
using Json = std::unique_ptr<cJSON, JsonDeleter>;

// For the buffers the cipher functions return, which are released with free rather than delete.
struct MallocDeleter {
    void operator()(void* memory) const { std::free(memory); }
};

// Hashing goes through a zero-terminated pointer, so only the bytes before a first zero byte
// count. The buffer has the 65 bytes md5Hex asks for, although an MD5 fills just 33 of them.
std::string md5HexOf(const std::string& text)
{
    char digits[65] = {};
    ZBKaraokeNet::md5Hex(text.c_str(), digits, true);
    return digits;
}

// The texts of the array member name, in order, skipping what is no text. False when the
// member is missing or no array.
bool readTexts(const cJSON* reply, const char* name, std::vector<std::string>* out)
{
    // A missing member gives null, which cJSON_IsArray rejects like any wrong type. The output is
    // cleared only after this check, so a false return leaves it as it was.
    const cJSON* array = cJSON_GetObjectItemCaseSensitive(reply, name);
    if (!cJSON_IsArray(array))
        return false;
    out->clear();
    const cJSON* item = nullptr;
    cJSON_ArrayForEach(item, array)
        if (cJSON_IsString(item) && item->valuestring)
            out->push_back(item->valuestring);
    return true;
}

// Sizes the buffer for the worst case, where each byte becomes a six-character entity such as
// &quot;, plus the terminator: 2 bytes of text reserve 13. The length escapeXMLText returns then
// trims the buffer to what was written.
std::string xmlEscaped(const std::string& text)
{
    std::string buffer(text.size() * 6 + 1, '\0');
    buffer.resize(escapeXMLText(text.c_str(), buffer.data(), buffer.size()));
    return buffer;
}

}  // namespace

void ZBKaraokeNet::md5Hex(const char* text, char* out, bool md5)
{
    if (!text || !out)
        return;
    // The two hashes need different room in out: 65 bytes with the terminator here, 33 for the MD5
    // below.
    if (!md5) {
        sha256Hex(text, out);
        return;
    }
    Md5Context context;
    md5Init(&context);
    md5Update(&context, text, uint32_t(std::strlen(text)));
    uint8_t digest[16];
    md5Final(digest, &context);
    // Byte i lands at offset 2 * i, and each write's terminator is overwritten by the next byte's
    // first digit. Byte 15 fills positions 30 and 31 and leaves the final terminator at 32.
    for (int i = 0; i < 16; ++i)
        std::snprintf(out + 2 * i, 3, "%02x", digest[i]);
}

ZBString ZBKaraokeNet::getResetPasswordURL() const
{
    // The path begins with a slash and is appended as it stands, so the base is expected without a
    // trailing one. The empty check keeps a bare path from being handed out as an address.
    const std::string base = getConfig().get("ShopBase");
    return base.empty() ? ZBString() : ZBString(base + "/songshop/cat/retrieve_password");
}

ZBString ZBKaraokeNet::getRegisterURL() const
{
    const std::string base = getConfig().get("ShopBase");
    return base.empty() ? ZBString() : ZBString(base + "/songshop/cat/create_account?url_came_from=");
}

void ZBKaraokeNet::login(bool autoLogin, ZBString userName, ZBString password, ResultCallback callback,
                         ZBDispatchQueueBase* queue)
{
    // The task runs later on the client's queue, so it holds its own copies of the login texts
    // instead of references to the caller's.
    postOperation(std::move(callback), queue, [this, autoLogin, userName, password](std::string* error) {
        return validateLogin(autoLogin, userName, password, error);
    });
}

void ZBKaraokeNet::logout(bool forget, ResultCallback callback, ZBDispatchQueueBase* queue)
{
    postOperation(std::move(callback), queue, [this, forget](std::string* error) {
        // The operation reports disconnect's result alone. The stored login is deleted even when
        // nobody was logged in, so forgetting works from either state.
        const bool ok = disconnect(error);
        if (forget)
            deleteAutoload();
        return ok;
    });
}

void ZBKaraokeNet::createAccount(NewAccount account, ResultCallback callback, ZBDispatchQueueBase* queue)
{
    postOperation(std::move(callback), queue,
                  [this, account = std::move(account)](std::string* error) { return createUser(account, error); });
}

bool ZBKaraokeNet::validateLogin(bool autoLogin, const ZBString& userName, const ZBString& password,
                                 std::string* error)
{
    // Refused before anything is touched, so the running login keeps its session and its stored
    // file.
    if (state.load() == kLoggedIn) {
        ZBLOG("karnet: error: already logged-in");
        error->clear();
        return false;
    }
    std::string email;
    std::string hash;
    std::string stored;
    std::string storedHash;
    // When no stored login can be read, an automatic login falls through to the texts passed in,
    // and ends with kNoLoginData if the user name is empty. A stored value over its limit is left
    // empty rather than shortened.
    if (autoLogin && loadAutoload(&stored, &storedHash)) {
        // The shop decides about a file without login data.
        if (stored.size() <= kMaxLoginBytes)
            email = stored;
        if (storedHash.size() <= kMaxHashBytes)
            hash = storedHash;
    } else {
        email = userName.toStdString();
        const std::string secret = password.toStdString();
        if (email.empty()) {
            ZBLOG("karnet: no login data provided");
            *error = kNoLoginData;
            return false;
        }
        // The limit counts encoded bytes, not characters: 128 two-byte letters make 256 bytes and
        // are refused, while 255 bytes still pass.
        if (email.size() > kMaxLoginBytes || secret.size() > kMaxLoginBytes) {
            ZBLOG("karnet: error: login data longer than %zu bytes", kMaxLoginBytes);
            *error = "user name or password too long";
            return false;
        }
        // From here on only the hash is used. The stored login supplies the same kind of value, so
        // both paths send an identical request.
        hash = md5HexOf(secret);
    }

    const ZBCurlRequest::Map parameters = {{"username", email}, {"md5", hash}};
    cJSON* answered = nullptr;
    bool ok = sendShopRequest(Endpoint::ValidateLogin, &parameters, &answered, error);
    // Takes ownership before any return below, so the reply is freed on each path. sessionId
    // points into this tree and must be copied while reply is alive.
    Json reply(answered);
    const cJSON* sessionId = ok ? cJSON_GetObjectItemCaseSensitive(answered, "session_id") : nullptr;
    if (ok && !(cJSON_IsString(sessionId) && sessionId->valuestring && *sessionId->valuestring)) {
        // Logging in without a session would fail every later order.
        *error = kParseFailed;
        ok = false;
    }
    if (!ok) {
        ZBLOG("karnet: error: cannot log in: %s", error->c_str());
        return false;
    }
    // The session is set before the state changes and before the kept downloads resume, so
    // whatever runs on the client's queue after the state change finds it filled.
    session = sessionId->valuestring;
    // Only a typed login is stored. A failed save is logged by saveAutoload and does not undo the
    // login.
    if (!autoLogin)
        saveAutoload(email, hash);
    setState(kLoggedIn, "connected to the server");
    ZBLOG("karnet: account logged-in OK");
    error->clear();
    resumePendingDownloads();
    return true;
}

// Logging out is purely local: the session is dropped and the state changed without a request to
// the shop.
bool ZBKaraokeNet::disconnect(std::string* error)
{
    if (state.load() != kLoggedIn) {
        ZBLOG("karnet: error: we are not connected to the server");
        *error = "you are not logged-in";
        return false;
    }
    session.clear();
    setState(kDisconnected, "disconnected");
    ZBLOG("karnet: account logged-out OK");
    error->clear();
    return true;
}

bool ZBKaraokeNet::createUser(const NewAccount& account, std::string* error)
{
    if (state.load() == kLoggedIn) {
        *error = "you are already connected with another account";
        return false;
    }
    const std::string email = account.email.toStdString();
    const std::string secret = account.password.toStdString();
    // The same limits as in validateLogin, so an account created here can also be logged in to
    // with the same texts.
    if (email.size() > kMaxLoginBytes || secret.size() > kMaxLoginBytes) {
        ZBLOG("karnet: error: login data longer than %zu bytes", kMaxLoginBytes);
        *error = "user name or password too long";
        return false;
    }
    // The e-mail address serves both as the login name and as the billing address, and the
    // password goes out only as its hash.
    const ZBCurlRequest::Map parameters = {
        {"username", email},
        {"cs_customer_billto_company_name", account.companyName.toStdString()},
        {"cs_customer_billto_first_name", account.firstName.toStdString()},
        {"cs_customer_billto_last_name", account.lastName.toStdString()},
        {"cs_customer_billto_email", email},
        {"state", account.state.toStdString()},
        {"country", account.country.toStdString()},
        {"md5", md5HexOf(secret)},
        {"merchant", merchant.toStdString()},
    };
    // The null reply makes sendRequest free the parsed object itself; only success or the error
    // text matters here.
    return sendShopRequest(Endpoint::CreateUser, &parameters, nullptr, error);
}

bool ZBKaraokeNet::getStatesAndCountries(std::string* error)
{
    cJSON* answered = nullptr;
    if (!sendShopRequest(Endpoint::StatesAndCountries, nullptr, &answered, error)) {
        ZBLOG("karnet: error: cannot get countries and states: '%s'", error->c_str());
        return false;
    }
    Json reply(answered);
    // Read outside the lock, so the owner's copies never wait for the parsing.
    std::vector<std::string> newCountries;
    std::vector<std::string> newStates;
    const bool hasCountries = readTexts(answered, "countries", &newCountries);
    const bool hasStates = readTexts(answered, "states", &newStates);
    // The new lists are swapped in under the lock. The guard is declared after the two local
    // vectors and so is destroyed first, which means the old lists are freed once the lock is
    // released. A list the shop did not send keeps its former content, and the call still
    // succeeds.
    std::lock_guard<std::mutex> guard(listsLock);
    if (hasCountries)
        countries.swap(newCountries);
    if (hasStates)
        states.swap(newStates);
    return true;
}

bool ZBKaraokeNet::getOrders(std::string* error)
{
    const ZBCurlRequest::Map parameters = {{"session_id", session}};
    cJSON* answered = nullptr;
    if (!sendShopRequest(Endpoint::GetOrders, &parameters, &answered, error)) {
        ZBLOG("karnet: error: cannot get session id: %s", error->c_str());
        return false;
    }
    Json reply(answered);
    const cJSON* orders = cJSON_GetObjectItemCaseSensitive(answered, "orders");
    // A reply without the member counts as success with nothing to list.
    if (!orders)
        return true;
    ZBLOG("karnet: %d orders available:", cJSON_GetArraySize(orders));
    int index = 0;
    const cJSON* order = nullptr;
    cJSON_ArrayForEach(order, orders) {
        const cJSON* amount = cJSON_GetObjectItemCaseSensitive(order, "order_tracks_amount");
        ZBLOG("karnet: order %d: ref='%s', datetime='%s', total='%s', currency='%s', status='%s', amount=%d", index,
              jsonTextMember(order, "order_ref").c_str(), jsonTextMember(order, "order_datetime").c_str(),
              jsonTextMember(order, "order_total_amount").c_str(), jsonTextMember(order, "order_currency").c_str(),
              jsonTextMember(order, "order_status").c_str(), cJSON_IsNumber(amount) ? amount->valueint : 0);
        // Numbers only the entries that are texts, so skipped ones leave no gap in the log,
        // whereas index counts each order.
        int trackIndex = 0;
        const cJSON* track = nullptr;
        cJSON_ArrayForEach(track, cJSON_GetObjectItemCaseSensitive(order, "order_tracks"))
            if (cJSON_IsString(track) && track->valuestring)
                ZBLOG("    track %d: '%s'", trackIndex++, track->valuestring);
        ++index;
    }
    return true;
}

// --- The auto-login file --------------------------------------------------------------------------

std::string ZBKaraokeNet::autoloadPath() const
{
    // Folder and name are joined without a separator, so the folder text has to end with one.
    return getFolder().toStdString() + kAutoloadName;
}

bool ZBKaraokeNet::autoloadCipherPair(std::string* passPhrase, std::string* nonce) const
{
    // Saving and reading both take the pair from here. If either setting changes, a file written
    // earlier can no longer be deciphered with the new pair.
    return getConfig().cipherPair("AutoloadPassPhrase", "AutoloadNonceText", passPhrase, nonce);
}

bool ZBKaraokeNet::deleteAutoload()
{
    const std::string path = autoloadPath();
    // The safe writer's previous version holds a login too.
    std::remove((path + ".bak").c_str());
    // A file that was not there counts as deleted: remove fails, but the existence check then
    // gives true.
    return std::remove(path.c_str()) == 0 || !fileExistsA(path.c_str());
}

bool ZBKaraokeNet::saveAutoload(const std::string& email, const std::string& hash)
{
    std::string passPhrase;
    std::string nonce;
    const bool havePair = autoloadCipherPair(&passPhrase, &nonce);
    // The size includes the terminator, so a 3-byte text is enciphered as 4 bytes and
    // readAutoloadFile can find its end. Without a full cipher pair nothing is enciphered, and the
    // pointer stays null.
    std::unique_ptr<char, MallocDeleter> sealedEmail(
        havePair ? encryptTextValue(passPhrase.c_str(), nonce.c_str(), email.c_str(), email.size() + 1, nullptr)
                 : nullptr);
    if (!sealedEmail) {
        ZBLOG("karnet: error1");
        return false;
    }
    std::unique_ptr<char, MallocDeleter> sealedHash(
        encryptTextValue(passPhrase.c_str(), nonce.c_str(), hash.c_str(), hash.size() + 1, nullptr));
    if (!sealedHash) {
        ZBLOG("karnet: error2");
        return false;
    }
    // The file is built only after both values are enciphered, so the failures above leave the
    // previous file untouched.
    const std::string content = std::string("\xEF\xBB\xBF") +
                                "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n"
                                "<autoload version=\"1\">\n"
                                "<data em=\"" + xmlEscaped(sealedEmail.get()) + "\" hp=\"" +
                                xmlEscaped(sealedHash.get()) + "\" />\n"
                                "</autoload>\n";
    ZBSafeWriteOptions options;
    // Owner read and write, no access for group or others.
    options.mode = 0600;
    const std::string path = autoloadPath();
    if (!writeFileSafely(path, content, options)) {
        ZBLOG("karnet: error saving autoload to '%s'", path.c_str());
        return false;
    }
    return true;
}

bool ZBKaraokeNet::loadAutoload(std::string* email, std::string* hash)
{
    const std::string path = autoloadPath();
    // A missing file means there is no stored login, and the backup is not consulted. It stands in
    // only for a file that exists but cannot be read.
    if (!fileExistsA(path.c_str()))
        return false;
    if (readAutoloadFile(path, email, hash))
        return true;
    // The safe write's previous version holds the same sign-in; the damaged file is not kept
    // aside, so no further copy of a sign-in is made, and the next save replaces it.
    const std::string backup = path + ".bak";
    if (!fileExistsA(backup.c_str()) || !readAutoloadFile(backup, email, hash))
        return false;
    ZBLOG("karnet: warning: the auto load file cannot be read; its backup was used instead");
    return true;
}

bool ZBKaraokeNet::readAutoloadFile(const std::string& path, std::string* email, std::string* hash)
{
    // Cleared first, so a file without a data element yields two empty texts and true. On false,
    // email may already be filled when only the hash failed, so callers must not use the outputs
    // then.
    email->clear();
    hash->clear();
    xmlDocPtr document = readXMLFile(path.c_str(), XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING,
                                     "auto load file");
    const xmlNodePtr root = document ? xmlDocGetRootElement(document) : nullptr;
    if (!root || xmlStrcmp(root->name, BAD_CAST "autoload") != 0) {
        freeXMLDoc(document);
        ZBLOG("karnet: error: cannot parse the auto load file");
        return false;
    }
    std::string passPhrase;
    std::string nonce;
    autoloadCipherPair(&passPhrase, &nonce);
    bool ok = true;
    // Elements of other names are skipped. Should there be several data elements, the last one's
    // values win.
    for (xmlNodePtr node = root->children; node && ok; node = node->next) {
        if (node->type != XML_ELEMENT_NODE || xmlStrcmp(node->name, BAD_CAST "data") != 0)
            continue;
        // The two arrays run in parallel: index 0 puts "em" into email, index 1 puts "hp" into
        // hash.
        std::string* const outputs[] = {email, hash};
        const char* const names[] = {"em", "hp"};
        for (int i = 0; i < 2 && ok; ++i) {
            xmlChar* sealed = getXMLProp(node, names[i]);
            size_t size = 0;
            std::unique_ptr<uint8_t, MallocDeleter> plain(decryptTextValue(
                passPhrase.c_str(), nonce.c_str(), sealed ? reinterpret_cast<const char*>(sealed) : "", &size,
                nullptr));
            // Released before the result is checked, so the failing path does not leak the
            // attribute's text.
            xmlFree(sealed);
            if (!plain) {
                ZBLOG("karnet: error%d decodedSize=%d", i + 1, int(size));
                ok = false;
                break;
            }
            // Up to the stored terminator.
            *outputs[i] = std::string(reinterpret_cast<const char*>(plain.get()),
                                      strnlen(reinterpret_cast<const char*>(plain.get()), size));
        }
    }
    // Failures inside the loop only clear ok and fall out to this point, so the document is freed
    // once for both outcomes.
    freeXMLDoc(document);
    return ok;
}
