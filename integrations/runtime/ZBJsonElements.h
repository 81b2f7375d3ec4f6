#pragma once

#include <functional>
#include <string_view>

// Large JSON documents (a service's whole catalogue) one element at a time. cJSON's tree costs
// tens of times the text it was parsed from; finding where each element of the top-level array
// or object begins and ends, and parsing each alone, keeps the memory near the text's own size.
// Any thread.

// Calls visit with the text of each value of the array or object that text holds, in order;
// name is an object member's name as written between its quotes (escapes kept), empty in an
// array. Only the extents are found here: strings (with their escapes) and brackets are
// followed, a value's own content is left to the caller's parser. Bytes up to 32 count as blank
// and a UTF-8 byte-order mark may open the text, as cJSON takes them. False when text holds no array or object, is cut short, has brackets
// that do not pair, a string that never ends or anything after the document, or when visit
// returns false; what was visited by then stays visited.
bool forEachJsonElement(std::string_view text,
                        const std::function<bool(std::string_view name, std::string_view value)>& visit);
