/*
 * Turns a skin's XML file and pictures into a tree of draw nodes below one root, and collects the
 * script text that goes with it. A fixed table of control nodes is filled by createControls; a
 * load hides those nodes and gives them new parents, while nodes whose names begin with an
 * underscore are made for one load and dropped by clearTree. loadSkin first reads everything
 * without touching the current skin, then installSkin swaps it in, at once or after the lock this
 * thread holds is free. Installing parses the elements, runs the constraint layout if the skin
 * asks for it, and hands over the script last.
 */
#include "gui/ZBSkin.h"
#include "gui/ZBSkinScriptHook.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <sys/stat.h>

#include <libxml/parser.h>

#include "common/ZBAttributeMap.h"
#include "common/ZBFileSystem.h"
#include "common/ZBLayoutKeywords.h"
#include "common/ZBLogging.h"
#include "common/ZBVocabulary.h"
#include "common/ZBXMLHelpers.h"
#include "gui/ZBConstraintLayout.h"
#include "gui/ZBDrawContext.h"
#include "gui/ZBHintView.h"
#include "gui/ZBNodeMakers.h"
#include "gui/ZBSkinLayout.h"
#include "gui/ZBSkinWindow.h"

namespace {

// A double click at most this far below the top of the root toggles full screen.
constexpr int32_t kFullScreenTitleHeight = 50;

// Lets a unique_ptr own a libxml2 document, so each early return in readSkinDocument frees it.
struct XmlDocFree {
    void operator()(xmlDoc* document) const { xmlFreeDoc(document); }
};
using XmlDocument = std::unique_ptr<xmlDoc, XmlDocFree>;

// Accepts a null node and any node type, so callers can walk a child list that also holds text and
// comment nodes. The comparison is case-sensitive.
bool isNamed(const xmlNode* node, const char* name)
{
    return node && node->type == XML_ELEMENT_NODE && xmlStrcmp(node->name, BAD_CAST name) == 0;
}

// An attribute's value from its text nodes only: entity references are never expanded.
std::string attributeText(const xmlAttr* attribute)
{
    std::string text;
    // The parser may split one value into several text nodes, so the parts are joined in order.
    for (const xmlNode* part = attribute->children; part; part = part->next)
        if (part->type == XML_TEXT_NODE && part->content)
            text += reinterpret_cast<const char*>(part->content);
    return text;
}

// The result tells whether the attribute exists: an empty one still gives true. A missing one
// empties value, which matters because callers reuse one string for several elements and would
// otherwise see the previous element's text.
bool rawAttribute(const xmlNode* element, const char* name, std::string& value)
{
    for (const xmlAttr* attribute = element->properties; attribute; attribute = attribute->next) {
        if (xmlStrcmp(attribute->name, BAD_CAST name) == 0) {
            value = attributeText(attribute);
            return true;
        }
    }
    value.clear();
    return false;
}

// A length attribute of a scaled skin: the value times the factor with two decimals; -1 ("not
// given") and values that are not numbers stay as written.
std::string scaledValue(const std::string& value, double factor)
{
    // At a factor of 1.5, "100" becomes "150.00" and "-1" stays "-1". from_chars ignores the
    // locale, so a decimal point is read the same everywhere, and it takes neither leading spaces
    // nor a plus sign: such values stay as written.
    double number = 0;
    const char* begin = value.data();
    const char* end = begin + value.size();
    const auto parsed = std::from_chars(begin, end, number);
    if (parsed.ec != std::errc() || number == -1.0)
        return value;
    // Fixed notation of a huge number can need more than 64 characters; to_chars then reports an
    // error and the text is returned unscaled.
    char buffer[64];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, number * factor,
                                       std::chars_format::fixed, 2);
    if (written.ec != std::errc())
        return value;
    return std::string(buffer, written.ptr);
}

// Deeper nesting than a skin needs is refused before anything is built.
bool nestsDeeperThan(const xmlNode* node, int32_t depth, int32_t limit)
{
    // The caller counts the root element as depth 1, so an element at exactly the limit is
    // accepted and one level more is refused. Returning here also bounds this function's own
    // recursion to one level past the limit.
    if (depth > limit)
        return true;
    for (const xmlNode* child = node->children; child; child = child->next)
        if (child->type == XML_ELEMENT_NODE && nestsDeeperThan(child, depth + 1, limit))
            return true;
    return false;
}

// Accepts an underscore followed by ASCII letters, digits or underscores: "_play2" passes,
// "_my-node" and "play" do not. The ranges are spelled out so that the answer does not depend on
// the locale.
bool isScriptFunctionName(const std::string& name)
{
    if (name.empty() || name[0] != '_')
        return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    return true;
}

// Parses and checks the skin file; null (with the reason logged) when it cannot be used.
XmlDocument readSkinDocument(const std::string& path)
{
    ZBLogging* log = ZBLogging::getInstance();
    // A path that stat cannot find skips the two checks that need its result and goes on to the
    // parser, whose failure is logged below.
    struct stat info {};
    const bool found = stat(path.c_str(), &info) == 0;
    if (found && !isRegularFile(path.c_str(), "skin file"))
        return nullptr;   // a named pipe or device: refused with its own line, never read
    // The size is checked before parsing, so an oversized file costs no parsing time or memory. A
    // file of exactly the limit is accepted.
    if (found && size_t(info.st_size) > ZBSkin::kMaxSkinFileBytes) {
        log->log(nullptr, 0, nullptr, "error: skin file '%s' is larger than %zu bytes", path.c_str(),
                 ZBSkin::kMaxSkinFileBytes);
        return nullptr;
    }
    // No network access and no entity substitution: a skin file is untrusted input.
    XmlDocument document(readXMLFile(path.c_str(), XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING,
                                     "skin file"));
    if (!document) {
        log->log(nullptr, 0, nullptr, "XML not parsed successfully");
        return nullptr;
    }
    const xmlNode* rootElement = xmlDocGetRootElement(document.get());
    if (!rootElement) {
        log->log(nullptr, 0, nullptr, "XML is empty");
        return nullptr;
    }
    if (!isNamed(rootElement, "skin")) {
        log->log(nullptr, 0, nullptr, "XML root node is NOT 'skin'");
        return nullptr;
    }
    // parseChildren recurses once per nested group, so refusing deep files here also bounds its
    // stack use.
    if (nestsDeeperThan(rootElement, 1, ZBSkin::kMaxElementDepth)) {
        log->log(nullptr, 0, nullptr, "error: skin file '%s' nests elements deeper than %d levels",
                 path.c_str(), ZBSkin::kMaxElementDepth);
        return nullptr;
    }
    return document;
}

}  // namespace

// Values that belong to one load and are passed down through the parsing methods. factor is target
// width divided by design width and applies only while scaled is set; windowRatio is the target's
// width over height, compared with the elements' "aspectratio"; script grows as elements are
// parsed and becomes scriptText at the end.
struct ZBSkin::LoadState {
    bool scaled = false;
    double factor = 1.0;
    float windowRatio = 1.0f;
    std::string script;
};

// The shared drawing context is acquired before any node is made, and the destructor releases it
// after the last node is gone.
ZBSkin::ZBSkin(ZBSkinWindow* ownerWindow)
    : window(ownerWindow), constraintLayout(std::make_unique<ZBConstraintLayout>())
{
    layout = constraintLayout.get();
    ZBDrawContext::acquireShared();
    createControls();
}

// Takes the skin apart in a fixed order: the script entry, the links to and from other skins,
// pending work, the tree, and only then the nodes themselves.
ZBSkin::~ZBSkin()
{
    // No script entry may outlive its skin.
    if (const ZBSkinScriptHook& hook = skinScriptHook(); hook.drop)
        hook.drop(this);
    // Must come before this skin's own lock is taken, because unlinkMirrors locks the master first
    // and the opposite order could deadlock with a thread that holds the master.
    unlinkMirrors();
    LockGuard guard(*this);
    dropDeferredWork();
    // Extra screens that still mirror this skin's controls (their windows outlive it in tests and
    // tools) stop taking its lock first.
    for (auto& control : controls)
        if (control)
            for (ZBDrawNode* mirror : control->mirrors)
                if (mirror->skin && mirror->skin->masterSkin == this)
                    mirror->skin->masterSkin = nullptr;
    // The controls are owned by the table and the named nodes by their list, so the root has to
    // let go of them before either container is emptied.
    if (root)
        root->removeAllChildren(true);
    leavePass(true, false, -1.0f, -1.0f, 0, -1, 0, 0);
    clearTree();
    // Break every remaining link first, so no node is reached through another that is gone.
    auto unlink = [](ZBDrawNode* node) {
        if (node)
            node->removeAllChildren(true);
    };
    unlink(root.get());
    unlink(hint.get());
    for (auto& control : controls)
        unlink(control.get());
    controls.clear();
    hint.reset();
    root.reset();
    ZBDrawContext::releaseShared();
}

void ZBSkin::setClock(Clock newClock) { clock = std::move(newClock); }

// Null goes back to the built-in constraint engine. Another engine is kept as a plain pointer and
// stays the caller's, so it must live as long as this skin uses it.
void ZBSkin::setLayout(ZBSkinLayout* engine)
{
    layout = engine ? engine : constraintLayout.get();
}

// A clock given through setClock replaces the platform's performance counter, so that times can be
// controlled from outside.
int64_t ZBSkin::readClock() const
{
    return clock ? clock() : platform::readPerformanceCounter();
}

// Logs once per element type and skin: each type has one bit in missingMakerLogged, so type 3 sets
// the value 8. The type must lie between 0 and 31 for the shift to be defined.
void ZBSkin::logMissingMaker(int32_t elementType)
{
    const uint32_t bit = 1u << uint32_t(elementType);
    if (missingMakerLogged & bit)
        return;
    missingMakerLogged |= bit;
    ZBLogging::getInstance()->log(nullptr, 0, nullptr,
                                  "no node class registered for element type %d: plain nodes stand in",
                                  elementType);
}

// Answers null when the type has no node class or its registered maker returns nothing, and
// callers must expect that. A type that has a class but no maker gets a plain node instead. The
// two fields set at the end are filled in for makers' nodes and plain ones alike.
std::unique_ptr<ZBDrawNode> ZBSkin::createNode(int32_t elementType, int32_t id, int32_t nodeDeck,
                                               ZBDrawNode* parentNode, bool skinDefined)
{
    if (!ZBNodeMakers::hasNodeClass(elementType))
        return nullptr;
    std::unique_ptr<ZBDrawNode> node;
    if (const ZBNodeMakers::NodeMaker* maker = ZBNodeMakers::getMaker(elementType)) {
        node = (*maker)(ZBNodeMakeArgs{this, parentNode, imageScale, id, nodeDeck});
    } else {
        if (elementType != ZBControlGroup)   // a group is a plain node by design
            logMissingMaker(elementType);
        node = std::make_unique<ZBDrawNode>(this, parentNode, imageScale, id, nodeDeck, -1);
    }
    if (node) {
        node->skinDefined = skinDefined;
        node->elementType = elementType;
    }
    return node;
}

// Builds the root, the hint and the control table. Root and hint exist afterwards even if no maker
// is registered, so later code uses them without a null check; table slots, in contrast, may stay
// null.
void ZBSkin::createControls()
{
    ZBLogging* log = ZBLogging::getInstance();
    controls.clear();
    controls.resize(kControlTableSize);
    hoverList.clear();

    // Root and hint are not in the control table; the id and deck of -1 given here are no slot of
    // it.
    const ZBNodeMakeArgs special{this, nullptr, imageScale, -1, -1};
    if (const ZBNodeMakers::RootMaker* maker = ZBNodeMakers::getRootMaker()) {
        root = (*maker)(special, &ZBSkin::onRootDoubleClick);
    }
    if (!root) {
        log->log(nullptr, 0, nullptr, "no root node class registered: a plain node stands in");
        root = std::make_unique<ZBDrawNode>(this, nullptr, imageScale, -1, -1, -1);
    }
    root->enableDoubleClick(true);

    if (const ZBNodeMakers::HintMaker* maker = ZBNodeMakers::getHintMaker())
        hint = (*maker)(special);
    if (!hint) {
        log->log(nullptr, 0, nullptr, "no hint node class registered: a plain node stands in");
        hint = std::make_unique<ZBDrawNode>(this, nullptr, imageScale, -1, -1, -1);
    }

    // Only an extra screen's window supplies a master. For any other window the pointer stays null
    // and no mirrors are linked.
    masterSkin = nullptr;
    if (window && window->getWindowKind() == ZBSkinWindow::ExtraScreen)
        masterSkin = window->getOwnerSkin();

    createdControlCount = 0;
    // Linking changes the master's mirror lists: under its lock, which drawing never needs.
    std::optional<LockGuard> masterGuard;
    if (masterSkin)
        masterGuard.emplace(*masterSkin);
    // Ids start at 1. A global control gets one node with deck -1, any other control one node each
    // for decks 0 and 1.
    for (int32_t id = 1; id <= kMaxControlId; ++id) {
        const int32_t type = getActionControlType(id);
        if (masterSkin && type == ZBControlBrowser)
            continue;   // an extra screen has no browser
        const bool global = getActionFlag(id) != 0;
        const int32_t firstDeck = global ? -1 : 0;
        const int32_t lastDeck = global ? -1 : 1;
        for (int32_t nodeDeck = firstDeck; nodeDeck <= lastDeck; ++nodeDeck) {
            // The table holds one stretch of kControlStride slots per deck, starting with deck -1:
            // id 5 lies at 5 for deck -1, at kControlStride + 5 for deck 0 and at 2 *
            // kControlStride + 5 for deck 1. getControl uses the same formula, so the two must
            // change together.
            const int32_t index = (nodeDeck + 1) * kControlStride + id;
            std::unique_ptr<ZBDrawNode> node = createNode(type, id, nodeDeck, nullptr, false);
            if (!node) {
                if (global)
                    log->log(nullptr, 0, nullptr, "global control NOT created - id %d '%s'", id,
                             getActionName(id));
                else
                    log->log(nullptr, 0, nullptr, "deck control NOT created - id %d '%s' (idx %d)", id,
                             getActionName(id), index);
                continue;
            }
            // Extra screen and master use the same table layout, so the same index names the
            // matching control in both.
            if (masterSkin)
                ZBDrawNode::addMirror(masterSkin->getControlAt(index), node.get());
            controls[size_t(index)] = std::move(node);
            ++createdControlCount;
        }
    }
    log->log(nullptr, 0, nullptr, "%d/%d nodes were created", createdControlCount, kControlTableSize);
}

// Null for an index outside the table and also for a slot whose node was not created.
ZBDrawNode* ZBSkin::getControlAt(int32_t index) const
{
    if (index < 0 || index >= int32_t(controls.size()))
        return nullptr;
    return controls[size_t(index)].get();
}

// The id is checked here and not left to getControlAt, since a wrong one can still give a valid
// index: id -1 with deck 0 gives kControlStride - 1, which belongs to deck -1.
ZBDrawNode* ZBSkin::getControl(int32_t id, int32_t nodeDeck) const
{
    if (id < 1 || id > kMaxControlId || nodeDeck < -1 || nodeDeck > 1)
        return nullptr;
    return getControlAt((nodeDeck + 1) * kControlStride + id);
}

// The deck chooses where to look. Below -1 the skin's own named nodes are searched and the first
// match wins; from -1 up the name is taken as an action name and looked up in the control table. A
// skin constraint therefore reaches a named node only with a deck such as -2.
ZBDrawNode* ZBSkin::findNamedNode(const char* nodeName, int32_t nodeDeck) const
{
    if (!nodeName)
        return nullptr;
    if (nodeDeck < -1) {
        const ZBString wanted(nodeName);
        for (const auto& node : namedNodes)
            if (node->name == wanted)
                return node.get();
        return nullptr;
    }
    const int32_t id = getActionId(nodeName);
    return id > 0 ? getControl(id, nodeDeck) : nullptr;
}

// A negative number searches by name, any other by the node's number and ignores the name.
// addNamedNode hands out the numbers from 0 in each load.
ZBDrawNode* ZBSkin::findSkinNode(const ZBString& nodeName, int32_t number) const
{
    for (const auto& node : namedNodes) {
        if (number < 0 ? node->name == nodeName : node->controlId == number)
            return node.get();
    }
    return nullptr;
}

// Removes this skin's controls from their masters' mirror lists and forgets the master. Calling it
// again, or without a master, changes nothing.
void ZBSkin::unlinkMirrors()
{
    // The master's lock first, as every entry that holds both takes them.
    std::optional<LockGuard> masterGuard;
    if (masterSkin)
        masterGuard.emplace(*masterSkin);
    LockGuard guard(*this);
    masterSkin = nullptr;
    for (auto& control : controls) {
        ZBDrawNode* node = control.get();
        if (!node || !node->master)
            continue;
        // The link is stored on both sides, so both are cleared; a pointer left in the master's
        // list would outlive the node.
        auto& list = node->master->mirrors;
        list.erase(std::remove(list.begin(), list.end(), node), list.end());
        node->master = nullptr;
    }
}

// Handed to the root maker as a plain function pointer, so the skin is reached through the node
// and not through this.
void ZBSkin::onRootDoubleClick(int32_t, int32_t, int32_t py, int32_t, int32_t, int32_t, ZBDrawNode* node)
{
    if (!node || !node->skin || !node->skin->window)
        return;
    if (py <= kFullScreenTitleHeight)
        node->skin->window->setFullScreenState(-1);
}

// For a node named "_play" both "onmousedown" and "_onmousedown" call "_play_onmousedown", the
// name addNamedNode gives the wrapped handler. False without a node, a suffix or a registered
// script hook.
bool ZBSkin::callNodeScript(ZBDrawNode* node, const char* suffix, int32_t a, int32_t b, int32_t c)
{
    const ZBSkinScriptHook& hook = skinScriptHook();
    if (!node || !suffix || !hook.call)
        return false;
    // The handler "<name>_<suffix>" that the loader wrapped from the node's attribute.
    const std::string function = node->name.toStdString() + (suffix[0] == '_' ? "" : "_") + suffix;
    return hook.call(this, function.c_str(), a, b, c);
}

// Decoding happens before the lock is taken, so a slow or failing file neither holds up other
// threads nor changes the current pictures.
bool ZBSkin::loadMainTextures(const ZBString& newImagePath, int32_t count)
{
    ZBMainImage::PictureSet pictures;
    if (!ZBMainImage::decode(newImagePath.toStdString(), count, pictures))
        return false;
    LockGuard guard(*this);
    mainImage.install(std::move(pictures));
    imagePath = newImagePath;
    imageCount = count;
    ratioWidth = ratioHeight = 1.0f;
    return true;
}

int32_t ZBSkin::findMainTexture(float sourceY, float& yInside, bool alreadyScaled) const
{
    return mainImage.findPicture(sourceY, yInside, alreadyScaled, imageScale);
}

int32_t ZBSkin::sampleSkinImage(int32_t pixelX, int32_t pixelY) const
{
    return mainImage.sample(pixelX, pixelY);
}

// A null node is never hit. The mask position comes from the node itself, the scale from the skin.
bool ZBSkin::hitSkinMask(const ZBDrawNode* node, float localX, float localY) const
{
    return node && mainImage.maskHit(localX, localY, node->maskX, node->maskY, imageScale);
}

bool ZBSkin::prepareMainTextures(ZBRenderContext* renderContext)
{
    return mainImage.prepareTextures(renderContext, imageScale);
}

void ZBSkin::releaseMainTextures()
{
    mainImage.releaseTextures();
}

// Empties the tree before a load: controls stay (hidden, without parent), named nodes go.
void ZBSkin::clearTree()
{
    if (root)
        root->removeAllChildren(true);
    // The marks are cleared on the nodes as well, because controls survive the load and would
    // otherwise start in the new skin as still hovered.
    for (ZBDrawNode* node : hoverList) {
        node->overMark = 0;
        node->hovered = 0;
    }
    hoverList.clear();
    // These pointers may refer to named nodes that are destroyed below, so they are dropped first.
    capturedNode = nullptr;
    learnNode = nullptr;
    focusNode = nullptr;
    dragOverNode = nullptr;
    // Each named node leaves its parent before it goes, so no list keeps a pointer to it.
    for (auto& node : namedNodes) {
        node->setParent(nullptr);
        node.reset();
    }
    namedNodes.clear();
    // addNamedNode raises the counter before using it, so the first node of the next load gets
    // number 0.
    namedNodeCounter = -1;
    for (auto& control : controls)
        if (control)
            control->setVisible(false, false);
}

// What prepareSkin has read and installSkin will take over. The contents are moved out on
// installing, so one object serves a single install.
struct ZBSkin::PreparedSkin {
    ZBMainImage::PictureSet pictures;
    XmlDocument document;
};

// False means that pictures or file were refused; the current skin then stays and whenInstalled is
// not called. True means that the skin is installed, or that it is queued because this thread
// holds the lock; whenInstalled marks the moment the new tree is really in place.
bool ZBSkin::loadSkin(const ZBString& skinFile, const ZBString& newImagePath, int32_t targetWidth,
                      int32_t targetHeight, int32_t newImageCount, std::function<void()> whenInstalled)
{
    // Shared ownership keeps the pictures and the document alive for the deferred task below,
    // which runs after this call has returned.
    auto prepared = std::make_shared<PreparedSkin>();
    if (!prepareSkin(skinFile, newImagePath, targetWidth, targetHeight, newImageCount, *prepared))
        return false;
    if (!isLockedByThisThread()) {
        installSkin(*prepared, skinFile, newImagePath, targetWidth, targetHeight, newImageCount);
        if (whenInstalled)
            whenInstalled();
        return true;
    }
    // Asked for while this thread holds the lock (a node's event, a frame's update): the tree
    // must stay as it is until that is done, so the new one goes in once the lock is free, and
    // the rest of the event knows the skin changes.
    if (routingDepth > 0)
        reloaded = 1;
    // The paths arrive as references but are captured by value, so the task does not depend on the
    // caller's strings.
    runAfterRouting([this, prepared, skinFile, newImagePath, targetWidth, targetHeight, newImageCount,
                     whenInstalled = std::move(whenInstalled)] {
        installSkin(*prepared, skinFile, newImagePath, targetWidth, targetHeight, newImageCount);
        if (whenInstalled)
            whenInstalled();
    });
    return true;
}

// Fills only prepared and changes no member, which is why it can run without the lock.
bool ZBSkin::prepareSkin(const ZBString& skinFile, const ZBString& newImagePath, int32_t targetWidth,
                         int32_t targetHeight, int32_t newImageCount, PreparedSkin& prepared)
{
    ZBLogging* log = ZBLogging::getInstance();
    // Everything that can fail is checked before the lock is taken, so a refused skin leaves the
    // current one whole: the pictures and the file are read into a new set and document, and
    // both must be good before the current ones are let go.
    if (!ZBMainImage::decode(newImagePath.toStdString(), newImageCount, prepared.pictures, targetWidth,
                             targetHeight)) {
        log->log(nullptr, 0, nullptr, "error: can not load png file");
        return false;
    }
    const std::string path = skinFile.toStdString();
    log->log(nullptr, 0, nullptr, "loading skin '%s'", path.c_str());
    prepared.document = readSkinDocument(path);
    return prepared.document != nullptr;
}

void ZBSkin::installSkin(PreparedSkin& prepared, const ZBString& skinFile, const ZBString& newImagePath,
                         int32_t targetWidth, int32_t targetHeight, int32_t newImageCount)
{
    // Owning the document here keeps skinElement and all its children valid until the reset after
    // parsing.
    XmlDocument document = std::move(prepared.document);
    xmlNode* skinElement = xmlDocGetRootElement(document.get());

    // An extra screen's controls pass attribute values on to the main window's they mirror.
    EntryGuard guard(*this);
    // The old script says goodbye to the tree it knew before the tree goes.
    if (const ZBSkinScriptHook& hook = skinScriptHook(); hook.deinit)
        hook.deinit(this);
    mainImage.install(std::move(prepared.pictures));
    LoadState state;
    // A target height of 0 or less would divide by zero or give a meaningless ratio, so 1.0 is
    // used.
    state.windowRatio = targetHeight > 0 ? float(targetWidth) / float(targetHeight) : 1.0f;
    imagePath = newImagePath;
    imageCount = newImageCount;
    ratioWidth = ratioHeight = 1.0f;

    skinPath = skinFile;
    ZBAttributeMap rootAttributes;
    for (const xmlAttr* attribute = skinElement->properties; attribute; attribute = attribute->next)
        rootAttributes.setString(reinterpret_cast<const char*>(attribute->name),
                                 attributeText(attribute).c_str());
    // A missing size and one below 10 both become the 800 by 600 default. The width is also the
    // divisor of the scale factor below, so it must not be zero.
    screenWidth = rootAttributes.getInt("screenwidth", 800);
    if (screenWidth < 10)
        screenWidth = 800;
    screenHeight = rootAttributes.getInt("screenheight", 600);
    if (screenHeight < 10)
        screenHeight = 600;
    useConstraints = rootAttributes.getBool("useconstraints", false);
    highlightAllControls = rootAttributes.getBool("highlightallcontrols", false);
    dontUsePercentOnPitch = rootAttributes.getBool("dontusepercentonpitch", false);
    hasBeatGridEditor = rootAttributes.getBool("hasBeatGridEditor", false);
    decks = rootAttributes.getInt("decks", 2);
    if (decks < 0)
        decks = 2;
    float fontSize = rootAttributes.getFloat("hintfontsize", 10.0f);
    // Written as a negated comparison so that NaN, which fails every comparison, also falls back
    // to 10.
    if (!(fontSize >= 1.0f))
        fontSize = 10.0f;
    // A target width of 0 or less would collapse the skin; it is shown at its design size.
    if (targetWidth > 0 && targetWidth != screenWidth) {
        // A skin designed 1000 wide and shown at 1500 gets a factor of 1.5. The factor comes from
        // the width alone and the height is simply the target's. When the widths are equal this
        // block is skipped and the file's own height stays.
        state.scaled = true;
        state.factor = double(targetWidth) / double(screenWidth);
        screenWidth = targetWidth;
        screenHeight = targetHeight;
    }
    scaled = state.scaled;
    scaleFactor = state.factor;
    windowRatio = state.windowRatio;

    reloaded = 1;
    // Parsing adds the new skin's constraints to the engine, so it is emptied before that, and its
    // tree is built only after all elements are read.
    if (useConstraints)
        layout->reset();

    clearTree();

    // Lengths are already scaled in the attribute text by parseChildren, so root, hint and
    // controls start the new skin at a scale of 1.
    imageScale = 1.0f;
    root->setScale(1.0f, false);
    hint->setScale(1.0f, false);
    for (auto& control : controls)
        if (control)
            control->setScale(1.0f, false);

    // "jscode" is added as it stands; the handlers after it are wrapped in functions with fixed
    // names. oninit="go()" becomes a function skinInit(uniqueId) whose body is go(). A missing
    // handler defines no function.
    appendScriptFunction(state, "", skinElement, "jscode");
    appendScriptFunction(state, "\nfunction notificationReceived(uniqueId,name,deck,param1,param2,param3)\n{\n  ",
                         skinElement, "onnotificationreceived");
    appendScriptFunction(state, "\nfunction skinInit(uniqueId)\n{\n  ", skinElement, "oninit");
    appendScriptFunction(state, "\nfunction skinDeinit(uniqueId)\n{\n  ", skinElement, "ondeinit");
    appendScriptFunction(state, "\nfunction timerTick(uniqueId)\n{\n  ", skinElement, "ontimertick");

    // If there are several window elements, each configures the same root and adds its children to
    // it.
    for (xmlNode* child = skinElement->children; child; child = child->next) {
        if (!isNamed(child, "window"))
            continue;
        configureRoot(state, child);
        parseChildren(state, child, root.get());
    }
    // No pointer into the XML may be used from here on; attribute values and script text were
    // copied while parsing.
    document.reset();

    hintFontSize = float(fontSize * state.factor);
    if (auto* view = dynamic_cast<ZBHintView*>(hint.get()))
        view->setFontSize(hintFontSize);
    if (loadedHook)
        loadedHook();

    if (useConstraints) {
        layout->buildTree(root.get(), true);
        layout->layout();
    }
    // The script comes last, so its start finds the nodes placed and the layout done.
    scriptText = std::move(state.script);
    if (const ZBSkinScriptHook& hook = skinScriptHook(); hook.createAndInit)
        hook.createAndInit(this, scriptText);
}

// Without an "action" attribute, even an empty one, the root's attributes are left alone.
// Otherwise the root is put at 0,0 with the skin's final size.
void ZBSkin::configureRoot(LoadState&, xmlNode* windowElement)
{
    std::string value;
    if (!rawAttribute(windowElement, "action", value))
        return;
    ZBAttributeMap attributes;
    attributes.setString("posx", "0");
    attributes.setString("posy", "0");
    attributes.setInt("width", screenWidth);
    attributes.setInt("height", screenHeight);
    // In a constraint skin the window's own values replace the defaults above, and they are taken
    // as written, without the scale factor.
    if (useConstraints) {
        static const char* const kWindowLayoutAttributes[] = {
            "width", "height", "hint", "stack_axis", "stack_distribution", "stack_alignment",
            "stack_spacing", "pCHh", "pCHv", "pCRh", "pCRv"};
        for (const char* name : kWindowLayoutAttributes)
            if (rawAttribute(windowElement, name, value))
                attributes.setString(name, value.c_str());
    }
    root->readAttributes(&attributes);
}

// Adds one script attribute to the load's script. An empty header adds the body unchanged; any
// other header opens a function that is closed here. A text over either limit is left out whole,
// since a cut one would leave broken script behind.
void ZBSkin::appendScriptFunction(LoadState& state, const std::string& header, xmlNode* element,
                                  const char* attributeName)
{
    std::string body;
    if (!rawAttribute(element, attributeName, body) || body.empty())
        return;
    ZBLogging* log = ZBLogging::getInstance();
    if (body.size() > kMaxScriptAttributeBytes) {
        log->log(nullptr, 0, nullptr, "error: skin script attribute '%s' is longer than %zu bytes: left out",
                 attributeName, kMaxScriptAttributeBytes);
        return;
    }
    const bool wrapped = !header.empty();
    // The 3 counts the bytes of the closing "\n}\n" and must match the text appended below.
    const size_t added = header.size() + body.size() + (wrapped ? 3 : 0);
    if (state.script.size() + added > kMaxScriptBytes) {
        log->log(nullptr, 0, nullptr, "error: skin script would grow beyond %zu bytes: '%s' left out",
                 kMaxScriptBytes, attributeName);
        return;
    }
    state.script += header;
    state.script += body;
    if (wrapped)
        state.script += "\n}\n";
}

// A constraint whose first node is not found is dropped. The second may be missing, in which case
// null goes to the layout engine. Nodes are looked up at once, so a named node must stand before
// the constraint in the file.
void ZBSkin::addConstraint(LoadState&, xmlNode* element, const ZBAttributeMap& attributes)
{
    std::string firstName, secondName;
    rawAttribute(element, "action1", firstName);
    rawAttribute(element, "action2", secondName);
    ZBDrawNode* first = findNamedNode(firstName.c_str(), attributes.getInt("deck1", -1));
    if (!first)
        return;
    ZBDrawNode* second = findNamedNode(secondName.c_str(), attributes.getInt("deck2", -1));
    // Every skin constraint is required; "priority" is read but not passed on.
    layout->addConstraint(first, attributes.getLayoutAttribute("attr1", 0),
                          attributes.getLayoutRelation("relation", 2), second,
                          attributes.getLayoutAttribute("attr2", 0), attributes.getFloat("multiplier", 1.0f),
                          attributes.getFloat("constant", 0.0f), 10000);
}

// Reads one level of elements into parentNode and calls itself for groups only. Skipping an
// element skips everything inside it as well.
void ZBSkin::parseChildren(LoadState& state, xmlNode* element, ZBDrawNode* parentNode)
{
    ZBLogging* log = ZBLogging::getInstance();
    ZBAttributeMap attributes;   // reused for every sibling of this level
    std::string action;
    for (xmlNode* child = element->children; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE)
            continue;
        attributes.clear();
        for (const xmlAttr* attribute = child->properties; attribute; attribute = attribute->next) {
            const char* attributeName = reinterpret_cast<const char*>(attribute->name);
            std::string value = attributeText(attribute);
            if (state.scaled && isScalableSkinAttribute(attributeName))
                value = scaledValue(value, state.factor);
            attributes.setString(attributeName, value.c_str());
        }

        // "os" is a bit mask and an element is kept when bit 0 is set: 1 and 3 are kept, 2 and 4
        // are skipped. A missing value (-1) or 0 means no restriction.
        const int32_t os = attributes.getInt("os", -1);
        if (os >= 1 && (os & 1) == 0)
            continue;
        const float aspectRatio = attributes.getFloat("aspectratio", 0.0f);
        // Elements with an "aspectratio" appear only within 0.05 of the target's ratio. At 1920 by
        // 1080 (about 1.778) a value of 1.78 is kept and 1.6 is skipped.
        if (aspectRatio > 0.0f && !(std::fabs(aspectRatio - state.windowRatio) < 0.05f))
            continue;

        if (useConstraints && isNamed(child, "constraint")) {
            addConstraint(state, child, attributes);
            continue;
        }

        // Read from the element again and not from the map; a missing action leaves the string
        // empty, so a sibling's action cannot carry over.
        rawAttribute(child, "action", action);
        if (action.size() > kMaxActionBytes) {
            log->log(nullptr, 0, nullptr, "error: skin element with an action longer than %zu bytes ignored",
                     kMaxActionBytes);
            continue;
        }
        const int32_t actionId = getActionId(action.c_str());
        const int32_t elementType = getControlTypeByKey(reinterpret_cast<const char*>(child->name));
        const int32_t nodeDeck = attributes.getInt("deck", -1);

        // A known action with a deck from -1 to 1 places an existing control. There is one node
        // per action and deck, so a second element for the same pair works on the same node again.
        if (actionId >= 1 && actionId <= kMaxControlId && nodeDeck >= -1 && nodeDeck <= 1) {
            ZBDrawNode* control = getControl(actionId, nodeDeck);
            if (!control)
                continue;
            // A control placed inside itself would make the tree a loop.
            bool insideItself = false;
            // Walks from the future parent up to the root. If a group control contains an element
            // with its own action and deck, the control turns up on this path and the inner
            // element is ignored.
            for (const ZBDrawNode* node = parentNode; node; node = node->parent)
                insideItself = insideItself || node == control;
            if (insideItself) {
                log->log(nullptr, 0, nullptr, "error: skin places control '%s' inside itself: ignored",
                         action.c_str());
                continue;
            }
            control->setParent(parentNode);
            control->readAttributes(&attributes);
            // The element's tag decides about recursion, not the type the control was created
            // with.
            if (elementType == ZBControlGroup)
                parseChildren(state, child, control);
        } else if (!action.empty() && action[0] == '_' && elementType != ZBControlNone) {
            addNamedNode(state, child, attributes, elementType, action, parentNode);
        }
    }
    // Done once per level, after every sibling has been attached and has read its attributes.
    parentNode->sortChildren();
}

// Makes a node that exists only in this skin, owned by namedNodes until clearTree. Handlers are
// turned into script functions, and a group's children are parsed below the new node.
void ZBSkin::addNamedNode(LoadState& state, xmlNode* element, const ZBAttributeMap& attributes,
                          int32_t elementType, const std::string& action, ZBDrawNode* parentNode)
{
    // The number is used up even when no node is created, so numbers can have gaps but do not
    // repeat within a load.
    ++namedNodeCounter;
    std::unique_ptr<ZBDrawNode> created = createNode(elementType, namedNodeCounter, -2, nullptr, true);
    if (!created)
        return;
    // Taken before the move, since created is empty afterwards; the node itself stays at the same
    // address.
    ZBDrawNode* node = created.get();
    namedNodes.push_back(std::move(created));
    node->setParent(parentNode);
    node->readAttributes(&attributes);
    node->setName(ZBString(action));

    static const char* const kHandlers[] = {"onmousedown", "onmouseup", "oncellclick"};
    std::string text;
    bool hasHandler = false;
    for (const char* handler : kHandlers)
        hasHandler = rawAttribute(element, handler, text) || hasHandler;
    if (hasHandler) {
        // The name becomes part of script function names, so only plain identifiers qualify.
        if (!isScriptFunctionName(action)) {
            ZBLogging::getInstance()->log(nullptr, 0, nullptr,
                                          "error: skin node name '%s' cannot name a script function: "
                                          "its handlers are ignored", action.c_str());
        } else {
            // The node's own number, the one findSkinNode accepts, is stored as the callback
            // parameter.
            node->callbackParam = node->controlId;
            for (const char* handler : kHandlers)
                appendScriptFunction(state, "\nfunction " + action + "_" + handler +
                                                "(xx,yy,button,value)\n{\n  ",
                                     element, handler);
            // The functions are added to the script for any element type, but only these three
            // types are passed to the registered binder.
            const bool bindable = elementType == ZBControlButton || elementType == ZBControlTextArea ||
                                  elementType == ZBControlGrid;
            if (bindable)
                if (const ZBNodeMakers::ScriptBinder* binder = ZBNodeMakers::getScriptBinder())
                    (*binder)(node, elementType);
        }
    }
    if (elementType == ZBControlGroup)
        parseChildren(state, element, node);
}
