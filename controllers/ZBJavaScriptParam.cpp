/*
 * Gives script values their ownership rules, a log dump and a text copy that respects UTF-8. Both
 * moves empty the source's item array, while assignment, destruction and setArray release old
 * items through freeScriptParamItems, which may run again on the same record without harm. Freeing
 * and dumping both recurse into nested arrays, but only the dump stops at a fixed depth.
 */
#include "controllers/ZBJavaScriptParam.h"

#include <cstring>
#include <string>
#include <utility>

#include "common/ZBLogging.h"

// The source keeps its type, so a moved-from Array still says Array, with null items and count 0.
ZBJavaScriptParam::ZBJavaScriptParam(ZBJavaScriptParam&& other) noexcept
    : type(other.type),
      intValue(other.intValue),
      floatValue(other.floatValue),
      boolValue(other.boolValue),
      text(std::move(other.text)),
      items(std::exchange(other.items, nullptr)),
      itemCount(std::exchange(other.itemCount, 0))
{
}

ZBJavaScriptParam& ZBJavaScriptParam::operator=(ZBJavaScriptParam&& other) noexcept
{
    // Moving a record onto itself would otherwise free the very items it is about to take over.
    if (this != &other) {
        freeScriptParamItems(this);
        type = other.type;
        intValue = other.intValue;
        floatValue = other.floatValue;
        boolValue = other.boolValue;
        text = std::move(other.text);
        items = std::exchange(other.items, nullptr);
        itemCount = std::exchange(other.itemCount, 0);
    }
    return *this;
}

ZBJavaScriptParam::~ZBJavaScriptParam()
{
    freeScriptParamItems(this);
}

void ZBJavaScriptParam::setArray(int32_t count)
{
    freeScriptParamItems(this);
    type = Array;
    // Both item fields are already cleared here, so if this allocation throws, the destructor
    // finds nothing to free.
    items = new ZBJavaScriptParam[size_t(count)];
    itemCount = count;
}

ZBJavaScriptParam integerScriptParam(int32_t value)
{
    ZBJavaScriptParam param;
    param.intValue = value;
    return param;
}

void freeScriptParamItems(ZBJavaScriptParam* param)
{
    // delete[] runs every item's destructor, which frees that item's own items first.
    delete[] param->items;
    param->items = nullptr;
    param->itemCount = 0;
}

namespace {

// Indentation of the dump; one level deeper adds two spaces, up to 127 of them.
constexpr int kMaxIndent = 127;

void dumpLevel(int32_t count, const ZBJavaScriptParam* params, int indent)
{
    ZBLogging* log = ZBLogging::getInstance();
    const std::string spaces(size_t(indent), ' ');
    for (int32_t n = 0; n < count; ++n) {
        const ZBJavaScriptParam& p = params[n];
        const std::string label = spaces + "param[" + std::to_string(n) + "]";
        switch (p.type) {
        case ZBJavaScriptParam::Integer:
            log->log(nullptr, 0, nullptr, "%s=%d (int)", label.c_str(), p.intValue);
            break;
        case ZBJavaScriptParam::Float:
            log->log(nullptr, 0, nullptr, "%s=%f (float)", label.c_str(), double(p.floatValue));
            break;
        case ZBJavaScriptParam::Boolean:
            log->log(nullptr, 0, nullptr, "%s=%d (bool)", label.c_str(), p.boolValue ? 1 : 0);
            break;
        case ZBJavaScriptParam::Text:
            log->log(nullptr, 0, nullptr, "%s='%s' (str)", label.c_str(), p.text.toStdString().c_str());
            break;
        case ZBJavaScriptParam::Array:
            log->log(nullptr, 0, nullptr, "%s=%d items (array)", label.c_str(), p.itemCount);
            // Top-level records print at indent 2 and each nested array adds 2, so 126 is the last
            // indent used: 126 + 2 = 128 exceeds 127. An array at that level still gets its count
            // line, but not its items.
            if (p.items && indent + 2 <= kMaxIndent)
                dumpLevel(p.itemCount, p.items, indent + 2);
            break;
        default:
            break;
        }
    }
}

} // namespace

void dumpScriptParams(const char* title, int32_t count, const ZBJavaScriptParam* params)
{
    ZBLogging::getInstance()->log(nullptr, 0, nullptr, "%s (%d params)", title ? title : "", count);
    if (params)
        dumpLevel(count, params, 2);
}

void copyScriptText(char* dst, int size, const char* text)
{
    if (!dst || size < 1)
        return;
    const size_t length = text ? strnlen(text, size_t(size)) : 0;
    // With size 4 and the four bytes of "abé", length is 4 and keep starts at 3, on the second
    // byte of "é"; the loop moves it to 2, leaving "ab" and the terminator.
    size_t keep = length < size_t(size) ? length : size_t(size - 1);
    // Step back over continuation bytes so the cut never splits a character.
    if (keep < length)
        while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80)
            --keep;
    if (keep > 0)
        std::memcpy(dst, text, keep);
    dst[keep] = '\0';
}
