#pragma once

#include <initializer_list>

// The pieces the account layouts are made of: how an item sits in its sizer, captioned labels,
// fields and choices created as children of the dialog and added to their sizer at once, the two
// closing buttons, the card expiry cell and the final sizer hand-over. GUI thread.

class wxBoxSizer;
class wxButton;
class wxChoice;
class wxFlexGridSizer;
class wxSizer;
class wxStaticText;
class wxTextCtrl;
class wxWindow;

namespace accountlayout {

// The flags and border of an item in its parent sizer.
struct Placement {
    int flags;
    int border;
};
extern const Placement kCentred;              // centred, border 5 on every side
extern const Placement kRightMiddle;          // right, vertically centred, border 5 on every side
extern const Placement kMiddle;               // vertically centred, border 5 on every side
extern const Placement kRightMiddleBelow;     // right, vertically centred, no border on top
extern const Placement kButtonCell;           // right, vertically centred, no border on the right
extern const Placement kListRow;              // vertically centred, border 10 left, right and top
extern const Placement kMiddleNoBorder;       // vertically centred only

// The vertical top sizer of a layout. The layouts keep their alignment flags as designed, though
// a box sizer ignores the ones across its direction, so the toolkit's check of them is off.
wxBoxSizer* makeTopSizer();
// A two-column form grid without gaps.
wxFlexGridSizer* makeFormGrid();
// Captions pass through the toolkit's message catalogue. A width of -1 is the best width.
wxStaticText* addLabel(wxSizer* sizer, wxWindow* parent, int id, const char* caption, int width, bool rightAligned,
                       Placement placement);
wxTextCtrl* addField(wxSizer* sizer, wxWindow* parent, int id, int width, bool password, Placement placement);
wxChoice* addChoice(wxSizer* sizer, wxWindow* parent, int id, int width, Placement placement);
wxButton* addButton(wxSizer* sizer, wxWindow* parent, int id, const char* caption, Placement placement);
// Grid rows of a right-aligned label of labelWidth and a field of 200, both centred.
struct FormRow {
    int labelId;
    const char* caption;
    int fieldId;
    bool password;
};
void addFormRows(wxFlexGridSizer* grid, wxWindow* parent, int labelWidth, std::initializer_list<FormRow> rows);
void addSpacerRow(wxFlexGridSizer* grid, int width, int height);
// "Cancel" then the default button wxID_OK with okCaption, each centred; the row is added to
// sizer at placement.
void addClosingButtons(wxSizer* sizer, wxWindow* parent, const char* okCaption, Placement placement);
// The month choice ("01" … "12"), a 4 × 20 spacer, the "Year" label and the empty year choice.
void addExpiryCell(wxSizer* sizer, wxWindow* parent, int choiceWidth, int yearLabelId);
// The card rows of a form grid: the card type (when typeLabelId is not 0), the name on the card,
// its number, the expiry cell and the verification code; labels right-aligned at labelWidth.
struct CardRows {
    int labelWidth;
    int choiceWidth;
    int typeLabelId;
    const char* typeCaption;
    int nameLabelId;
    const char* nameCaption;
    int numberLabelId;
    int monthLabelId;
    int yearLabelId;
    int codeLabelId;
};
void addCardRows(wxFlexGridSizer* grid, wxWindow* parent, const CardRows& rows);
// The head of both account forms: a spacer row, e-mail, password and re-typed password, the
// "Password" label with "Change password", a spacer row.
void addSignInRows(wxFlexGridSizer* grid, wxWindow* parent);
// Country and State (empty choices) and Phone.
void addCountryStatePhoneRows(wxFlexGridSizer* grid, wxWindow* parent);
// The last row of both account forms: "Subscriptions", then "Cancel" and "Create".
void addAccountButtonRow(wxFlexGridSizer* grid, wxWindow* parent);
// A whole card layout: a spacer row, the card rows, a spacer and "Cancel" and "Save".
wxSizer* buildCardLayout(wxWindow* parent, bool callFit, bool setSizer, const CardRows& rows);

} // namespace accountlayout

// The card year choice: emptied, then the year given and the nine after it as decimal text.
void fillCardYearChoice(wxChoice* choice, int firstYear);
// The same from the current calendar year, so that the choice never offers expired years only.
void fillCardYearChoice(wxChoice* choice);
