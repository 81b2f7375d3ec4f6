/*
 * Ties the shared service account dialog to the BPM Supreme kind: the constructor passes that
 * fixed kind and hands its other arguments to the base unchanged, adding no state of its own.
 */
#pragma once

#include "integrations/runtime/ZBServiceAccountDialog.h"

// The account windows of the BPM Supreme record pool.
class ZBBPMSupremeDialog : public ZBServiceAccountDialog {
public:
    ZBBPMSupremeDialog(ZBAccountWindowOwner* userData, wxWindow* parent, wxWindowID id, const wxString& title,
                       const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                       long style = wxDEFAULT_DIALOG_STYLE, const wxString& name = "-")
        : ZBServiceAccountDialog(ZBAccountDialogKind::BPMSupreme, userData, parent, id, title, pos, size, style, name)
    {
    }
};
