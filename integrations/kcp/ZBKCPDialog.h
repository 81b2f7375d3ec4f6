/*
 * Fixes the account dialog kind to ZBAccountDialogKind::KCP and passes the other constructor
 * arguments on unchanged, so the windows' behaviour comes from the base class, which receives that
 * kind.
 */
#pragma once

#include "integrations/runtime/ZBServiceAccountDialog.h"

// The account windows of Karaoke Cloud Pro.
class ZBKCPDialog : public ZBServiceAccountDialog {
public:
    ZBKCPDialog(ZBAccountWindowOwner* userData, wxWindow* parent, wxWindowID id, const wxString& title,
                const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                long style = wxDEFAULT_DIALOG_STYLE, const wxString& name = "-")
        : ZBServiceAccountDialog(ZBAccountDialogKind::KCP, userData, parent, id, title, pos, size, style, name)
    {
    }
};
