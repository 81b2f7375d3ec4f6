/*
 * Fixes the account kind to ZBAccountDialogKind::KaraokeNet and hands the other arguments on
 * unchanged; the class adds no state or behaviour of its own, so what the window does is decided
 * by ZBServiceAccountDialog.
 */
#pragma once

#include "integrations/runtime/ZBServiceAccountDialog.h"

// The account windows of the Party Tyme song shop (KaraokeNet).
class ZBKaraokeNetDialog : public ZBServiceAccountDialog {
public:
    ZBKaraokeNetDialog(ZBAccountWindowOwner* userData, wxWindow* parent, wxWindowID id, const wxString& title,
                       const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                       long style = wxDEFAULT_DIALOG_STYLE, const wxString& name = "-")
        : ZBServiceAccountDialog(ZBAccountDialogKind::KaraokeNet, userData, parent, id, title, pos, size, style, name)
    {
    }
};
