/*
 * Binds the shared service account dialog to the Muvika kind: the constructor fixes that one
 * argument and hands the others on unchanged, while the behaviour comes from the base class.
 */
#pragma once

#include "integrations/runtime/ZBServiceAccountDialog.h"

// The account windows of Party Tyme Karaoke (Muvika).
class ZBMuvikaDialog : public ZBServiceAccountDialog {
public:
    ZBMuvikaDialog(ZBAccountWindowOwner* userData, wxWindow* parent, wxWindowID id, const wxString& title,
                   const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                   long style = wxDEFAULT_DIALOG_STYLE, const wxString& name = "-")
        : ZBServiceAccountDialog(ZBAccountDialogKind::Muvika, userData, parent, id, title, pos, size, style, name)
    {
    }
};
