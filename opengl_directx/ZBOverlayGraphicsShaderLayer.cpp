/*
 * Keeps the user's shader list and the selection in it, reads both from an XML file at
 * construction and writes them back at destruction. The list, the selected index and the selection
 * counter are guarded by one shared mutex; events, loads and stops of the analysis follow after it
 * is released. A refused shader is settled by comparing the counter it was loaded under with the
 * present one, so a late refusal leaves a newer choice of another shader alone. The input picture
 * is separate and has its own mutex.
 */
#include "opengl_directx/ZBOverlayGraphicsShaderLayer.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include <wx/ctrlsub.h>

#include "common/ZBAppFolders.h"
#include "common/ZBFileSystem.h"
#include "common/ZBGlobalTaskDispatch.h"
#include "common/ZBLogging.h"
#include "common/ZBTextUtils.h"
#include "common/ZBThread.h"
#include "common/ZBXMLHelpers.h"
#include "dsp/effects/ZBWindowFunctions.h"
#include "gui/ZBImageLoading.h"

#define STLOG(...) ZBLogging::getInstance()->log(nullptr, 0, nullptr, __VA_ARGS__)

namespace {

// Longest attribute value written to the list file, in UTF-8 bytes.
constexpr size_t kMaxValueBytes = 4095;

// Compares lower-cased copies, so the stored identifiers keep their own spelling: "Ab1" and "aB1"
// count as the same shader.
bool sameIdentifierNoCase(const ZBString& a, const ZBString& b)
{
    ZBString left = a, right = b;
    left.makeLower();
    right.makeLower();
    return left == right;
}

// A file name that stays inside the shaders folder whatever it is joined to.
bool isPlainFileName(const ZBString& name)
{
    if (name.isEmpty())
        return false;
    const std::string text = name.toStdString();
    // Both kinds of separator are refused on every platform, and ".." anywhere in the name:
    // "waves.frag" passes, "a/b.frag" and "a..frag" do not.
    return text.find('/') == std::string::npos && text.find('\\') == std::string::npos &&
           text.find("..") == std::string::npos && text != ".";
}

// The text is cut before it is escaped, because a cut afterwards could split an entity such as
// &amp; and spoil the XML. The escaped result may therefore be longer than kMaxValueBytes.
std::string escapedValue(const ZBString& value)
{
    return escapedXMLText(utf8Prefix(value.toStdString(), kMaxValueBytes));
}

} // namespace

ZBOverlayGraphicsShaderLayer::ZBOverlayGraphicsShaderLayer(Listener listener, ZBDispatchQueueBase* listenerQueue,
                                                           ZBGlobalTaskDispatch* dispatch, bool startAnalysisThread)
    : listener(std::move(listener)),
      listenerQueue(listenerQueue),
      dispatch(dispatch),
      taskGuard(std::make_shared<TaskGuard>()),
      downloadAbort(std::make_shared<std::atomic<bool>>(false)),
      withAnalysisThread(startAnalysisThread)
{
    taskGuard->layer = this;
    fft.setup(kFFTSize);
    generateWindow(window, kFFTSize, kWindowBlackman);
    // This restores only the list and the selected index; no shader file is loaded and no analysis
    // started here.
    loadShaderList(listFilePath());
}

ZBOverlayGraphicsShaderLayer::~ZBOverlayGraphicsShaderLayer()
{
    // Set before the guard's lock is waited for, so that a download in flight can already give up.
    downloadAbort->store(true);
    {
        // A load task still queued finds no layer; one that runs is waited for here.
        const std::lock_guard guard(taskGuard->lock);
        taskGuard->layer = nullptr;
    }
    // Must follow the clearing of the guard: a load task still running before that could start the
    // analysis again after it was stopped.
    stopAudioAnalysis();
    channelTexture.reset();
    // A source handed over but not yet taken by the render thread belongs to this pointer, so it
    // is deleted here.
    delete pendingSource.exchange(nullptr);
    saveShaderList(listFilePath());
}

// ---- list ----

int32_t ZBOverlayGraphicsShaderLayer::getShaderCount()
{
    const std::shared_lock guard(lock);
    return int32_t(shaders.size());
}

ZBString ZBOverlayGraphicsShaderLayer::getShaderName(int32_t n)
{
    const std::shared_lock guard(lock);
    // A negative n passes the size test, so the empty list needs its own check: without it, n = -1
    // would be clamped to 0 and read an entry that does not exist.
    if (shaders.empty() || n >= int32_t(shaders.size()))
        return ZBString();
    return shaders[size_t(std::max(n, 0))].name;
}

int32_t ZBOverlayGraphicsShaderLayer::getCurrentShader()
{
    const std::shared_lock guard(lock);
    return currentShader.load();
}

void ZBOverlayGraphicsShaderLayer::fillShaderList(wxItemContainer* control)
{
    if (!control)
        return;
    // Held until the last name is appended, so that the rows show one state of the list.
    const std::shared_lock guard(lock);
    control->Clear();
    for (const ZBShaderEntry& entry : shaders)
        control->Append(entry.name.toWxString());
}

int32_t ZBOverlayGraphicsShaderLayer::addShader(const ZBShaderEntry& entry)
{
    if (entry.name.isEmpty() || entry.shaderID.isEmpty() || entry.filename.isEmpty())
        return -1;
    int32_t index = -1;
    {
        const std::unique_lock guard(lock);
        for (size_t i = 0; i < shaders.size() && index < 0; ++i) {
            if (sameIdentifierNoCase(shaders[i].shaderID, entry.shaderID)) {
                // The entry keeps its place and the spelling of its identifier, so a selected
                // index that points to it stays right.
                shaders[i].name = entry.name;
                shaders[i].filename = entry.filename;
                index = int32_t(i);
            }
        }
        if (index < 0) {
            index = int32_t(shaders.size());
            shaders.push_back(entry);
        }
    }
    // Posted after the lock is released: with a null queue the listener is called at once, and one
    // that reads the list would otherwise wait for a lock its own thread holds.
    postEvent(shaderListChanged);
    return index;
}

bool ZBOverlayGraphicsShaderLayer::renameShader(int32_t n, const ZBString& name)
{
    if (n < 0)
        return false;
    bool renamed = false;
    {
        const std::unique_lock guard(lock);
        if (n < int32_t(shaders.size())) {
            // The entry keeps its place under the new name; the order by name is restored only in
            // saveShaderList.
            shaders[size_t(n)].name = name;
            renamed = true;
        }
    }
    postEvent(shaderListChanged);
    return renamed;
}

// With entry 2 selected and removed, the selection moves to entry 1. With entry 0 it becomes -1,
// which selects none and stops the analysis. The selection step takes the lock itself, so it must
// stay outside the block that erases.
bool ZBOverlayGraphicsShaderLayer::removeShader(int32_t n)
{
    if (n < 0)
        return false;
    bool removed = false;
    {
        const std::unique_lock guard(lock);
        if (n < int32_t(shaders.size())) {
            shaders.erase(shaders.begin() + n);
            removed = true;
        }
    }
    postEvent(shaderListChanged);
    // Always one back, whichever entry went: the list dialog removes the selected row, which
    // then is the current one.
    setCurrentShader(getCurrentShader() - 1);
    return removed;
}

void ZBOverlayGraphicsShaderLayer::removeShaderById(const ZBString& shaderID)
{
    if (shaderID.isEmpty())
        return;
    {
        const std::unique_lock guard(lock);
        const auto found = std::find_if(shaders.begin(), shaders.end(), [&](const ZBShaderEntry& entry) {
            return sameIdentifierNoCase(entry.shaderID, shaderID);
        });
        if (found != shaders.end())
            shaders.erase(found);
    }
    postEvent(shaderListChanged);
    // Entries behind the erased one have moved down by one, so the old index could now name a
    // different shader; selecting none avoids that.
    setCurrentShader(-1);
}

void ZBOverlayGraphicsShaderLayer::removeAllShaders()
{
    {
        const std::unique_lock guard(lock);
        shaders.clear();
    }
    postEvent(shaderListChanged);
    setCurrentShader(-1);
}

void ZBOverlayGraphicsShaderLayer::setCurrentShader(int32_t n)
{
    if (n < 0) {
        {
            const std::unique_lock guard(lock);
            currentShader.store(-1);
            // Counted under the same lock as the index, so that settleRefusal sees a matching pair
            // and can tell a refusal of this choice from one of an earlier choice.
            selectionCount.fetch_add(1);
        }
        shaderActive.store(false);
        stopAudioAnalysis();
        postEvent(currentShaderChanged);
        return;
    }
    ZBString path;
    {
        const std::unique_lock guard(lock);
        // An index beyond the end leaves the earlier selection, its count and the running shader
        // as they were.
        if (n >= int32_t(shaders.size()))
            return;
        currentShader.store(n);
        selectionCount.fetch_add(1);
        path = shaderFilePath(shaders[size_t(n)].filename);
    }
    // The path is empty when the file name is not plain. Entry n is already selected at this
    // point; without a file, only the load and the event are left out.
    if (path.isEmpty() || !fileExists(path))
        return;
    loadShader(path, nullptr, nullptr);
    postEvent(currentShaderChanged);
}

// Finds the refused shader and its fallback by file name, since indices may have changed while the
// shader was loaded and tried. The message is built and the selection moved under one lock;
// stopping the analysis and posting events come after it.
void ZBOverlayGraphicsShaderLayer::settleRefusal(const Refusal& refusal)
{
    bool moved = false;
    int32_t back = -1;
    {
        const std::unique_lock guard(lock);
        // The file name stands in for the display name in case the refused shader has left the
        // list.
        ZBString refusedName(refusal.fileName.c_str()), backName;
        bool named = false;
        for (size_t i = 0; i < shaders.size(); ++i) {
            const std::string file = shaders[i].filename.toStdString();
            if (!named && file == refusal.fileName) {
                refusedName = shaders[i].name;
                named = true;
            }
            // back stays -1 when there is no fallback or its entry has been removed; both cases
            // end with no shader selected.
            if (back < 0 && !refusal.fallbackFileName.empty() && file == refusal.fallbackFileName) {
                back = int32_t(i);
                backName = shaders[i].name;
            }
        }
        refusalMessage = ZBString("The shader '") + refusedName + ZBString("' ") + ZBString(refusal.reason.c_str()) +
                         ZBString(".");
        // A choice made since the refused one stands, unless it is the refused shader again.
        const int32_t selected = currentShader.load();
        const bool refusedIsSelected = selected >= 0 && selected < int32_t(shaders.size()) &&
                                       shaders[size_t(selected)].filename.toStdString() == refusal.fileName;
        // Example: a refusal made for selection 5 arrives when the count is 7. If another shader
        // is selected, only the message is kept; if the refused file was chosen again, the
        // selection still moves back.
        if (selectionCount.load() == refusal.selection || refusedIsSelected) {
            currentShader.store(back);
            moved = true;
            refusalMessage += back >= 0 ? ZBString(" The shader '") + backName + ZBString("' is shown again.")
                                        : ZBString(" No shader is shown.");
        }
    }
    // With no fallback in the list nothing is left to feed with music, so the analysis stops as it
    // does when none is selected.
    if (moved && back < 0) {
        shaderActive.store(false);
        stopAudioAnalysis();
    }
    if (moved)
        postEvent(currentShaderChanged);
    // Posted even when the selection stayed, and after the message is complete, so the listener
    // can fetch it with getRefusalMessage.
    postEvent(shaderRefused);
}

ZBString ZBOverlayGraphicsShaderLayer::getRefusalMessage()
{
    const std::shared_lock guard(lock);
    return refusalMessage;
}

// ---- the list file ----

ZBString ZBOverlayGraphicsShaderLayer::listFilePath() const
{
    ZBString folder = getShadersFolder();
    folder.addSeparatorAtEnd();
    return folder + ZBString(kListFileName);
}

ZBString ZBOverlayGraphicsShaderLayer::shaderFilePath(const ZBString& filename)
{
    // Checked whenever a path is built, because entries from addShader arrive here too, not only
    // those readShaderListFile has filtered.
    if (!isPlainFileName(filename)) {
        STLOG("st: error: shader file name '%s' is not a plain name, not loaded", filename.toStdString().c_str());
        return ZBString();
    }
    ZBString folder = getShadersFolder();
    folder.addSeparatorAtEnd();
    return folder + filename;
}

void ZBOverlayGraphicsShaderLayer::loadShaderList(const ZBString& path)
{
    const std::string file = path.toStdString();
    bool loaded = false;
    {
        // Held across the whole load because both callbacks work on the list without locking. The
        // mutex is not re-entrant, so neither may take it.
        const std::unique_lock guard(lock);
        // A damaged file is kept aside, so that the list written at the end cannot replace what
        // the user may still want, and its backup read instead.
        loaded = listFile.load(file, "shader list", [&] { return readShaderListFile(file); },
                               [this] { return listText(); }) == ZBSavedFileState::Outcome::Loaded;
    }
    if (loaded)
        postEvent(shaderListChanged);
}

// Lock held by the caller.
ZBSavedFileState::Outcome ZBOverlayGraphicsShaderLayer::readShaderListFile(const std::string& file)
{
    // Missing and Damaged are told apart because saveShaderList spares an existing file only after
    // Damaged; after Missing it writes a new one.
    if (!fileExists(ZBString(file))) {
        STLOG("st: error: load shaders: xml file not found");
        return ZBSavedFileState::Outcome::Missing;
    }
    xmlDocPtr document = nullptr;
    xmlNodePtr root = nullptr;
    if (!openXMLFile(file.c_str(), "shaders", &document, &root, false, false)) {
        STLOG("st: error: load shaders: xml file not loaded");
        return ZBSavedFileState::Outcome::Damaged;
    }
    shaders.clear();
    // Not checked against the list: a selection beyond it simply finds no entry.
    currentShader.store(getXMLPropInt(root, "currentShader"));
    for (xmlNodePtr child = root->children; child; child = child->next) {
        // Line breaks between the elements can appear as text nodes; these and elements with other
        // names are passed over.
        if (child->type != XML_ELEMENT_NODE || xmlStrcmp(child->name, BAD_CAST "shader") != 0)
            continue;
        ZBShaderEntry entry{getXMLPropString(child, "name"), getXMLPropString(child, "shaderID"),
                            getXMLPropString(child, "filename")};
        // The file name becomes a path in the shaders folder.
        if (!entry.filename.isEmpty() && !isPlainFileName(entry.filename)) {
            STLOG("st: warning: load shaders: entry '%s' skipped, its file name '%s' is not a plain name",
                  entry.shaderID.toStdString().c_str(), entry.filename.toStdString().c_str());
            continue;
        }
        shaders.push_back(std::move(entry));
    }
    freeXMLDoc(document);
    return ZBSavedFileState::Outcome::Loaded;
}

// Lock held by the caller.
std::string ZBOverlayGraphicsShaderLayer::listText()
{
    std::string text = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n";
    // The selection is written as an index into the entries that follow, so saveShaderList has to
    // sort and renumber before it calls this.
    text += "<shaders version=\"1\" currentShader=\"" + std::to_string(currentShader.load()) + "\">\n";
    for (const ZBShaderEntry& entry : shaders)
        text += "<shader shaderID=\"" + escapedValue(entry.shaderID) + "\" name=\"" + escapedValue(entry.name) +
                "\" filename=\"" + escapedValue(entry.filename) + "\" />\n";
    text += "</shaders>\n";
    return text;
}

void ZBOverlayGraphicsShaderLayer::saveShaderList(const ZBString& path)
{
    const std::string file = path.toStdString();
    const std::unique_lock guard(lock);
    const int32_t selected = currentShader.load();
    const bool hasSelection = selected >= 0 && selected < int32_t(shaders.size());
    // The identifier is remembered because sorting makes the index meaningless. With "Waves" at 0
    // selected and "bars" at 1, sorting puts "bars" first, the search below finds "Waves" at 1,
    // and currentShader becomes 1.
    const ZBString selectedId = hasSelection ? shaders[size_t(selected)].shaderID : ZBString();
    std::stable_sort(shaders.begin(), shaders.end(), [](const ZBShaderEntry& a, const ZBShaderEntry& b) {
        return a.name.compareNoCase(b.name) < 0;
    });
    // Stays -1 when nothing was selected or the index lay beyond the list, so such an index is not
    // written back.
    int32_t moved = -1;
    for (size_t i = 0; hasSelection && i < shaders.size() && moved < 0; ++i)
        if (shaders[i].shaderID == selectedId)
            moved = int32_t(i);
    currentShader.store(moved);

    const std::string text = listText();
    // All three conditions must hold: a save to another path, or after the damaged file has gone,
    // goes ahead as usual.
    if (listFile.outcome() == ZBSavedFileState::Outcome::Damaged && fileExists(path) &&
        listFile.path() == file) {
        // The unreadable file could not be moved aside: it stays as the user left it.
        STLOG("st: cannot write shaders list");
        return;
    }
    if (listFile.isUnchanged(file, text))
        return;
    std::string error;
    if (!writeFileSafely(file, text, {}, &error)) {
        STLOG("st: cannot write shaders list");
        return;
    }
    // Reached only after a successful write, so that a failed one is not recorded as the file's
    // contents.
    listFile.noteWritten(file, text);
}

void ZBOverlayGraphicsShaderLayer::setInputImage(const ZBString& path, const ZBString& name)
{
    if (!fileExists(path))
        return;
    std::vector<std::vector<uint8_t>> frames;
    int32_t frameCount = 0;
    uint8_t fourChannels = 0;
    uint32_t width = 0, height = 0;
    // The frame count is checked besides the result because frames[0] is read below.
    if (!loadImageFromFile(path.toStdString().c_str(), false, false, frames, frameCount, fourChannels, width, height,
                           false) ||
        frameCount < 1)
        return;
    // Taken only after decoding, so that the getters do not wait for it. Pixels, size, path and
    // name change together, and a picture that failed to load has left the earlier one in place.
    const std::lock_guard guard(inputLock);
    inputImagePixels = std::move(frames[0]);
    inputImageWidth = int32_t(width);
    inputImageHeight = int32_t(height);
    inputImagePath = path;
    inputImageName = name;
}

ZBString ZBOverlayGraphicsShaderLayer::getInputImagePath()
{
    const std::lock_guard guard(inputLock);
    return inputImagePath;
}

// Gives 0 until setInputImage has taken a picture.
int32_t ZBOverlayGraphicsShaderLayer::getInputImageWidth()
{
    const std::lock_guard guard(inputLock);
    return inputImageWidth;
}

int32_t ZBOverlayGraphicsShaderLayer::getInputImageHeight()
{
    const std::lock_guard guard(inputLock);
    return inputImageHeight;
}

// ---- events ----

ZBGlobalTaskDispatch* ZBOverlayGraphicsShaderLayer::dispatcher() const
{
    // Without a dispatcher from the constructor, the process-wide one is looked up at each use and
    // not stored.
    return dispatch ? dispatch : ZBGlobalTaskDispatch::getInstance();
}

void ZBOverlayGraphicsShaderLayer::postEvent(int32_t event)
{
    if (!listener)
        return;
    // The task carries its own copy of the listener and no pointer to the layer, so an event still
    // queued when the layer is destroyed can run. Whatever the listener itself refers to must live
    // until then.
    Listener call = listener;
    dispatcher()->async(
        [call, event] {
            call(event);
            return true;
        },
        listenerQueue);
}
