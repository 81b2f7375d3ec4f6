// The "Edit shaders" dialog behind the shader drop-down's "Edit shaders ..." item: the shader
// layer's list, each row one shader in the layer's order, to rename or remove shaders, with a way
// on to adding one.

#include <wx/app.h>
#include <wx/listbox.h>

#include "common/ZBLogging.h"
#include "common/ZBSystemUtils.h"
#include "gui/CCatchEventsDialog.h"
#include "gui/ShaderRenameLayout.h"
#include "gui/ZBMainWindow.h"
#include "gui/ZBSkin.h"
#include "main_dj/shell/EngineGlobals.h"
#include "main_dj/video/VideoControls.h"
#include "opengl_directx/ZBOverlayGraphicsShaderLayer.h"

using namespace shaderlist;

namespace {

using Kind = CCatchEventsDialog::EventKind;

// The selected row of the dialog's shader list; -1 without a list, a selection or the layer.
int selectedShader(wxWindow& dialog, wxListBox** list)
{
    *list = dynamic_cast<wxListBox*>(dialog.FindWindow(kList));
    return *list && shaderOverlayLayer ? (*list)->GetSelection() : wxNOT_FOUND;
}

void renameSelectedShader(wxWindow& dialog)
{
    wxListBox* list = nullptr;
    const int row = selectedShader(dialog, &list);
    if (row < 0)
        return;
    const ZBString name = getTextFromUser(ZBString("Please edit the shader name"), ZBString("Rename shader"),
                                          shaderOverlayLayer->getShaderName(row), &dialog);
    // The layer may have gone while the question was open.
    if (name.isEmpty() || !shaderOverlayLayer || !shaderOverlayLayer->renameShader(row, name))
        return;
    list->SetString(unsigned(row), name.toWxString());
}

void removeSelectedShader(wxWindow& dialog)
{
    wxListBox* list = nullptr;
    const int row = selectedShader(dialog, &list);
    if (row >= 0 && shaderOverlayLayer->removeShader(row))
        list->Delete(unsigned(row));
}

void installShaderListRows()
{
    CCatchEventsDialog::addRow(Kind::Button, kRename, [](CCatchEventsDialog& dialog, wxCommandEvent&) {
        renameSelectedShader(dialog);
        return false;
    });
    CCatchEventsDialog::addRow(Kind::Button, kRemove, [](CCatchEventsDialog& dialog, wxCommandEvent&) {
        removeSelectedShader(dialog);
        return false;
    });
    CCatchEventsDialog::addRow(Kind::Button, kAdd, [](CCatchEventsDialog& dialog, wxCommandEvent&) {
        dialog.endDialog(kDialogCodeCancel);
        // The address prompt follows once this dialog has closed.
        runAfterEvent(addNewShader);
        return false;
    });
    CCatchEventsDialog::addRow(Kind::Button, kClose, [](CCatchEventsDialog& dialog, wxCommandEvent&) {
        dialog.endDialog(kDialogCodeCancel);
        return false;
    });
}

void runShaderList()
{
    if (!shaderOverlayLayer)
        return;
    if (!wxTheApp) {
        ZBLOG("shader list: no window toolkit, nothing shown");
        return;
    }
    installShaderListRows();
    CCatchEventsDialog dialog(mainWindow ? mainWindow->getToolkitWindow() : nullptr, wxID_ANY, "Edit shaders",
                              wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE, "-");
    ShaderRenameLayout(&dialog, true, true);
    shaderOverlayLayer->fillShaderList(dynamic_cast<wxListBox*>(dialog.FindWindow(kList)));
    dialog.CentreOnParent(wxBOTH);
    runModal(dialog);
}

} // namespace

void editShaders()
{
    if (!shaderOverlayLayer)
        return;
    // The drop-down's item calls from inside its event: the dialog opens once the event returned.
    if (ZBNodeCallbackScope::isActive() || ZBSkin::anyLockHeldByThisThread())
        runAfterEvent(runShaderList);
    else
        runShaderList();
}
