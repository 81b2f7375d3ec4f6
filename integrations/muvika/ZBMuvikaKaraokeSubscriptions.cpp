// Products and subscriptions of the Party Tyme Karaoke client: the product list, and creating,
// activating, cancelling, changing the card of and ending a subscription.

#include <cjson/cJSON.h>

#include <string>

#include "common/ZBLogging.h"
#include "integrations/muvika/MuvikaApi.h"
#include "integrations/muvika/ZBMuvikaKaraoke.h"
#include "integrations/muvika/ZBMuvikaKaraokeJson.h"

namespace {

using muvikajson::addText;
using muvikajson::integer;
using muvikajson::text;

constexpr const char* kNotConnected = "not connected to the server";
// Given both for a position outside the list and for a list that has changed since.
constexpr const char* kInvalidProduct = "invalid subscription product";

// The reply's text member, or "none" when it has none.
std::string textOrNone(const cJSON* reply, const char* name)
{
    // cJSON accepts a null object here and finds nothing in it, so a missing reply also ends as
    // "none".
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(reply, name);
    return cJSON_IsString(item) && item->valuestring ? std::string(item->valuestring) : std::string("none");
}

// The caller owns the returned object and must delete it. The number travels as text: 42 is sent
// as "42".
cJSON* orderData(int orderId)
{
    cJSON* data = cJSON_CreateObject();
    cJSON_AddStringToObject(data, "order_id", std::to_string(orderId).c_str());
    return data;
}

// The card becomes a nested object owned by data, so deleting data frees it too.
void addCard(cJSON* data, const ZBMuvikaKaraoke::CreditCard& card)
{
    cJSON* object = cJSON_AddObjectToObject(data, "card");
    addText(object, "name", card.name);
    addText(object, "number", card.number);
    addText(object, "month", card.month);
    addText(object, "year", card.year);
    addText(object, "cvc", card.cvc);
}

}  // namespace

// --- Posting ---------------------------------------------------------------------------------------

void ZBMuvikaKaraoke::createSubscription(int productPosition, CreditCard card, ResultCallback callback,
                                         ZBDispatchQueueBase* queue)
{
    // The position names an entry of the list the caller was shown: the list of this generation.
    const uint32_t shownGeneration = productsGeneration.load();
    // The generation is read before the work is posted and compared when it runs. The card is
    // moved into the work, which may run after the caller's arguments are gone.
    postResult(std::move(callback), queue,
               [this, productPosition, card = std::move(card), shownGeneration](ZBString* error) {
                   if (!requireLogin(error))
                       return false;
                   // If the list went from generation 3 to 4 while this waited, position 1 may now
                   // be another product, so the order is refused rather than placed for the wrong
                   // one.
                   if (productsGeneration.load() != shownGeneration) {
                       logLine("error: the product list changed since it was shown");
                       *error = ZBString(kInvalidProduct);
                       return false;
                   }
                   if (!subscriptionCreate(productPosition, card, error))
                       return false;
                   // The order stands by now, so the results of both refreshes are ignored. The
                   // refresh also starts a new generation: the next order needs a position from a
                   // newly read list.
                   getProducts();
                   accountGet(&accountDetails, true, false);
                   return true;
               });
}

void ZBMuvikaKaraoke::activateSubscription(int orderId, ResultCallback callback, ZBDispatchQueueBase* queue)
{
    postResult(std::move(callback), queue, [this, orderId](ZBString* error) { return subscriptionActivate(orderId, error); });
}

void ZBMuvikaKaraoke::cancelSubscription(int orderId, bool expireNow, ResultCallback callback,
                                         ZBDispatchQueueBase* queue)
{
    postResult(std::move(callback), queue,
               [this, orderId, expireNow](ZBString* error) { return subscriptionCancel(orderId, expireNow, error); });
}

void ZBMuvikaKaraoke::updateSubscription(int orderId, CreditCard card, ResultCallback callback,
                                         ZBDispatchQueueBase* queue)
{
    postResult(std::move(callback), queue, [this, orderId, card = std::move(card)](ZBString* error) {
        return subscriptionUpdate(orderId, card, error);
    });
}

void ZBMuvikaKaraoke::expireSubscription(ResultCallback callback, ZBDispatchQueueBase* queue)
{
    postResult(std::move(callback), queue, [this](ZBString* error) { return subscriptionExpire(error); });
}

// Returns a copy, so the caller can keep it while getProducts replaces the original. generation
// may be null.
std::vector<ZBMuvikaKaraoke::Product> ZBMuvikaKaraoke::getProductList(uint32_t* generation) const
{
    // getProducts changes the list and its number under this same lock, so the two returned here
    // belong together.
    std::lock_guard<std::mutex> guard(productsLock);
    if (generation)
        *generation = productsGeneration.load();
    return products;
}

// --- API routines ----------------------------------------------------------------------------------

bool ZBMuvikaKaraoke::requireLogin(ZBString* errorText) const
{
    // Every other state is refused, offline included, as these requests need the service.
    // errorText may be null.
    if (state.load() == kLoggedIn)
        return true;
    logLine("error: we are not logged-in");
    if (errorText)
        *errorText = ZBString(kNotConnected);
    return false;
}

// Without a login the old list and generation stay. Once the request is made both change, even
// when it fails: generation 5 becomes 6 with an empty list.
bool ZBMuvikaKaraoke::getProducts()
{
    if (!requireLogin(nullptr))
        return false;
    // Collected apart from products, so the lock is not held during the request.
    std::vector<Product> fetched;
    cJSON* data = cJSON_CreateObject();
    cJSON_AddStringToObject(data, "getProducts", "getProducts");
    cJSON* reply = nullptr;
    const bool ok = call(kMuvikaProductsGet, data, &reply, nullptr);
    cJSON_Delete(data);
    // A successful reply without an "items" array gives an empty list and still returns true.
    const cJSON* items = ok ? cJSON_GetObjectItemCaseSensitive(reply, "items") : nullptr;
    if (cJSON_IsArray(items)) {
        const int count = cJSON_GetArraySize(items);
        ZBLOG("muvkar: %d products available:", count);
        int position = 0;
        const cJSON* item = nullptr;
        cJSON_ArrayForEach(item, items)
        {
            // Counts skipped elements too, so it serves the log only. In [object, null, object]
            // the last is logged as 3/3 but sits at index 1 of products.
            ++position;
            if (!cJSON_IsObject(item))
                continue;
            Product product;
            product.id = integer(item, "id");
            product.name = text(item, "name");
            product.description = text(item, "description");
            product.price = text(item, "price");
            product.durationMonths = integer(item, "duration_months");
            product.durationDays = integer(item, "duration_days");
            product.freeMonths = integer(item, "free_months");
            product.freeDays = integer(item, "free_days");
            ZBLOG("muvkar: product %d/%d: id=%d, name='%s', desc='%s', price='%s', durationMonths=%d, "
                  "durationDays=%d, freeMonths=%d, freeDays=%d",
                  position, count, product.id, product.name.toStdString().c_str(), product.description.toStdString().c_str(),
                  product.price.toStdString().c_str(), product.durationMonths, product.durationDays, product.freeMonths,
                  product.freeDays);
            // Comes after the log line, because the move may leave product's texts empty.
            fetched.push_back(std::move(product));
        }
    }
    // Frees items along with the reply; a null reply is allowed.
    cJSON_Delete(reply);
    // The list is emptied whatever the reply brings, and a new generation begins.
    std::lock_guard<std::mutex> guard(productsLock);
    products = std::move(fetched);
    productsGeneration.fetch_add(1);
    return ok;
}

bool ZBMuvikaKaraoke::subscriptionCreate(int productPosition, const CreditCard& card, ZBString* errorText)
{
    if (!requireLogin(errorText))
        return false;
    // Valid positions run from 0 to size - 1: with three products, 3 is refused, and after a
    // failed getProducts every position is.
    if (productPosition < 0 || size_t(productPosition) >= products.size()) {
        ZBLOG("muvkar: error: invalid product index %d of a total of %u", productPosition, unsigned(products.size()));
        if (errorText)
            *errorText = ZBString(kInvalidProduct);
        return false;
    }
    cJSON* data = cJSON_CreateObject();
    // The service is sent the product's id, not its place in the list: position 1 holding id 57
    // sends "57".
    cJSON_AddStringToObject(data, "product_id", std::to_string(products[size_t(productPosition)].id).c_str());
    addCard(data, card);
    cJSON* reply = nullptr;
    const bool ok = call(kMuvikaSubscriptionCreate, data, &reply, errorText);
    cJSON_Delete(data);
    if (ok) {
        // The order number may arrive as a number or as text, and the log keeps them apart: 42
        // shows as "42 (int)", "42" as "42". It is only logged; callers get just success or
        // failure.
        const cJSON* order = cJSON_GetObjectItemCaseSensitive(reply, "order_id");
        const std::string orderText =
            cJSON_IsNumber(order) ? std::to_string(order->valueint) + " (int)" : textOrNone(reply, "order_id");
        ZBLOG("muvkar: subscription created OK (orderId='%s', expDateTime='%s')", orderText.c_str(),
              textOrNone(reply, "expiration").c_str());
    }
    cJSON_Delete(reply);
    return ok;
}

bool ZBMuvikaKaraoke::subscriptionActivate(int orderId, ZBString* errorText)
{
    if (!requireLogin(errorText))
        return false;
    cJSON* data = orderData(orderId);
    cJSON* reply = nullptr;
    const bool ok = call(kMuvikaSubscriptionActivate, data, &reply, errorText);
    cJSON_Delete(data);
    if (ok) {
        const std::string expiration = textOrNone(reply, "expiration");
        // Refreshes the account after the activation; its result does not affect the one returned.
        accountGet(&accountDetails, true, false);
        ZBLOG("muvkar: subscription activated OK (expiration=%s)", expiration.c_str());
    }
    cJSON_Delete(reply);
    return ok;
}

bool ZBMuvikaKaraoke::subscriptionCancel(int orderId, bool expireNow, ZBString* errorText)
{
    if (!requireLogin(errorText))
        return false;
    cJSON* data = orderData(orderId);
    // Without expireNow the member is left out altogether, not sent empty.
    if (expireNow)
        cJSON_AddStringToObject(data, "flags", "expire_now");
    // Only success matters here, so no reply is requested and there is none to free.
    const bool ok = call(kMuvikaSubscriptionCancel, data, nullptr, errorText);
    cJSON_Delete(data);
    if (ok)
        logLine("subscription cancelled OK");
    return ok;
}

// Sends the complete card again under the existing order number; the reply serves only the log
// line.
bool ZBMuvikaKaraoke::subscriptionUpdate(int orderId, const CreditCard& card, ZBString* errorText)
{
    if (!requireLogin(errorText))
        return false;
    cJSON* data = orderData(orderId);
    addCard(data, card);
    cJSON* reply = nullptr;
    const bool ok = call(kMuvikaSubscriptionUpdate, data, &reply, errorText);
    cJSON_Delete(data);
    if (ok)
        ZBLOG("muvkar: subscription updated OK (orderId='%s')", textOrNone(reply, "order_id").c_str());
    cJSON_Delete(reply);
    return ok;
}

// Takes no order number: the request goes to the debug address and names its operation in
// "action".
bool ZBMuvikaKaraoke::subscriptionExpire(ZBString* errorText)
{
    if (!requireLogin(errorText))
        return false;
    cJSON* data = cJSON_CreateObject();
    cJSON_AddStringToObject(data, "action", "subscription_expire");
    const bool ok = call(kMuvikaDebug, data, nullptr, errorText);
    cJSON_Delete(data);
    if (ok)
        logLine("subscription expired OK");
    return ok;
}
