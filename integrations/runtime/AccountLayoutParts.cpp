/*
 * Builds the account and card dialogs from small helpers. A layout starts with makeTopSizer and
 * makeFormGrid, then calls the row helpers in the order the rows show. The grid knows rows only by
 * counting cells, two to a row, left to right: the row helpers add an even number, while addLabel,
 * addField, addExpiryCell and addClosingButtons fill one cell each and have to be paired.
 * buildCardLayout puts these steps together for the card dialogs.
 */
#include "integrations/runtime/AccountLayoutParts.h"

#include <ctime>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "gui/LayoutEnding.h"
#include "integrations/runtime/AccountLayoutIds.h"

namespace accountlayout {

const Placement kCentred{wxALIGN_CENTER | wxALL, 5};
const Placement kRightMiddle{wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL | wxALL, 5};
const Placement kMiddle{wxALIGN_CENTER_VERTICAL | wxALL, 5};
const Placement kRightMiddleBelow{wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT | wxBOTTOM, 5};
// The right side goes without a border because the last button of the row inside brings its own 5;
// with wxALL the gap would be 10.
const Placement kButtonCell{wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL | wxLEFT | wxTOP | wxBOTTOM, 5};
const Placement kListRow{wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT | wxTOP, 10};
// The 5 has no effect, since a border applies only to the sides named in the flags.
const Placement kMiddleNoBorder{wxALIGN_CENTER_VERTICAL, 5};

wxBoxSizer* makeTopSizer()
{
    // The switch holds for the whole process and must come before the first Add with such flags,
    // so a layout calls this before it fills a sizer.
    wxSizerFlags::DisableConsistencyChecks();
    return new wxBoxSizer(wxVERTICAL);
}

wxFlexGridSizer* makeFormGrid()
{
    return new wxFlexGridSizer(2, 0, 0);
}

wxStaticText* addLabel(wxSizer* sizer, wxWindow* parent, int id, const char* caption, int width, bool rightAligned,
                       Placement placement)
{
    auto* label = new wxStaticText(parent, id, wxGetTranslation(caption), wxDefaultPosition, wxSize(width, -1),
                                   rightAligned ? wxALIGN_RIGHT : 0);
    sizer->Add(label, 0, placement.flags, placement.border);
    return label;
}

wxTextCtrl* addField(wxSizer* sizer, wxWindow* parent, int id, int width, bool password, Placement placement)
{
    auto* field = new wxTextCtrl(parent, id, wxEmptyString, wxDefaultPosition, wxSize(width, -1),
                                 password ? wxTE_PASSWORD : 0);
    sizer->Add(field, 0, placement.flags, placement.border);
    return field;
}

wxChoice* addChoice(wxSizer* sizer, wxWindow* parent, int id, int width, Placement placement)
{
    auto* choice = new wxChoice(parent, id, wxDefaultPosition, wxSize(width, -1));
    sizer->Add(choice, 0, placement.flags, placement.border);
    return choice;
}

wxButton* addButton(wxSizer* sizer, wxWindow* parent, int id, const char* caption, Placement placement)
{
    auto* button = new wxButton(parent, id, wxGetTranslation(caption));
    sizer->Add(button, 0, placement.flags, placement.border);
    return button;
}

// With a labelWidth of 160 the columns need 170 and 210, borders included; rows from several calls
// line up as long as they pass the same width.
void addFormRows(wxFlexGridSizer* grid, wxWindow* parent, int labelWidth, std::initializer_list<FormRow> rows)
{
    for (const FormRow& row : rows) {
        addLabel(grid, parent, row.labelId, row.caption, labelWidth, true, kCentred);
        addField(grid, parent, row.fieldId, 200, row.password, kCentred);
    }
}

void addSpacerRow(wxFlexGridSizer* grid, int width, int height)
{
    // Both cells get a spacer, or the next label would land in the field column. A 20 x 4 spacer
    // takes 30 x 14 with its border.
    for (int cell = 0; cell < 2; ++cell)
        grid->Add(width, height, 0, kCentred.flags, kCentred.border);
}

void addClosingButtons(wxSizer* sizer, wxWindow* parent, const char* okCaption, Placement placement)
{
    // The row is one item of the sizer, so in a grid both buttons share a single cell. "Cancel" is
    // created first and so precedes the other in Tab order.
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    addButton(row, parent, wxID_CANCEL, "Cancel", kCentred);
    // Enter in any field presses it.
    addButton(row, parent, wxID_OK, okCaption, kCentred)->SetDefault();
    sizer->Add(row, 0, placement.flags, placement.border);
}

void addExpiryCell(wxSizer* sizer, wxWindow* parent, int choiceWidth, int yearLabelId)
{
    // One box sizer holds month, spacer, label and year, so that the four take only the field cell
    // beside the "Exp Month" label.
    auto* cell = new wxBoxSizer(wxHORIZONTAL);
    wxChoice* month = addChoice(cell, parent, accountids::kCardMonth, choiceWidth, kCentred);
    // Item i stands for month i + 1.
    static const char* const kMonths[] = {"01", "02", "03", "04", "05", "06", "07", "08", "09", "10", "11", "12"};
    for (const char* text : kMonths)
        month->Append(wxGetTranslation(text));
    cell->Add(4, 20, 0, kCentred.flags, kCentred.border);
    addLabel(cell, parent, yearLabelId, "Year", -1, false, kCentred);
    addChoice(cell, parent, accountids::kCardYear, choiceWidth, kCentred);
    sizer->Add(cell, 0, kMiddleNoBorder.flags, kMiddleNoBorder.border);
}

void addCardRows(wxFlexGridSizer* grid, wxWindow* parent, const CardRows& rows)
{
    using namespace accountids;
    const auto label = [&](int id, const char* caption) {
        addLabel(grid, parent, id, caption, rows.labelWidth, true, kCentred);
    };
    // An id of 0 skips label and choice together, which keeps the cells paired: four rows without
    // the type, five with it. typeCaption is read only here and may otherwise be null.
    if (rows.typeLabelId != 0) {
        label(rows.typeLabelId, rows.typeCaption);
        wxChoice* type = addChoice(grid, parent, kCardType, 200, kCentred);
        for (const char* name : {"Visa", "MasterCard", "American Express", "Discover"})
            type->Append(wxGetTranslation(name));
    }
    label(rows.nameLabelId, rows.nameCaption);
    addField(grid, parent, kCardName, 200, false, kCentred);
    label(rows.numberLabelId, "Number");
    addField(grid, parent, kCardNumber, 200, false, kCentred);
    label(rows.monthLabelId, "Exp Month");
    addExpiryCell(grid, parent, rows.choiceWidth, rows.yearLabelId);
    label(rows.codeLabelId, "CVC/CVV");
    addField(grid, parent, kCardCode, 200, false, kCentred);
}

void addSignInRows(wxFlexGridSizer* grid, wxWindow* parent)
{
    using namespace accountids;
    addSpacerRow(grid, 20, 4);
    addFormRows(grid, parent, 160,
                {{kEmailLabel, "Email", kEmail, false},
                 {kPasswordLabel, "Password", kPassword, true},
                 {kRetypePasswordLabel, "Re-type password", kRetypePassword, true}});
    addLabel(grid, parent, kChangePasswordLabel, "Password", 160, true, kCentred);
    addButton(grid, parent, kChangePassword, "Change password", kMiddle);
    addSpacerRow(grid, 20, 4);
}

void addCountryStatePhoneRows(wxFlexGridSizer* grid, wxWindow* parent)
{
    using namespace accountids;
    addLabel(grid, parent, kCountryLabel, "Country", 160, true, kCentred);
    addChoice(grid, parent, kCountry, 200, kCentred);
    addLabel(grid, parent, kStateLabel, "State", 160, true, kCentred);
    addChoice(grid, parent, kState, 200, kCentred);
    addFormRows(grid, parent, 160, {{kPhoneLabel, "Phone", kPhone, false}});
}

void addAccountButtonRow(wxFlexGridSizer* grid, wxWindow* parent)
{
    // The box sizer around the single button adds a second border of 5, which gives it the same 10
    // above and below as the closing buttons beside it.
    auto* subscriptionsRow = new wxBoxSizer(wxHORIZONTAL);
    addButton(subscriptionsRow, parent, accountids::kSubscriptions, "Subscriptions", kCentred);
    grid->Add(subscriptionsRow, 0, kMiddle.flags, kMiddle.border);
    addClosingButtons(grid, parent, "Create", kButtonCell);
}

wxSizer* buildCardLayout(wxWindow* parent, bool callFit, bool setSizer, const CardRows& rows)
{
    wxBoxSizer* top = makeTopSizer();
    wxFlexGridSizer* grid = makeFormGrid();
    addSpacerRow(grid, 20, 4);
    addCardRows(grid, parent, rows);
    // A lone spacer fills the label column, so the closing buttons land under the fields.
    grid->Add(20, 20, 0, kCentred.flags, kCentred.border);
    addClosingButtons(grid, parent, "Save", kButtonCell);
    top->Add(grid, 0, kCentred.flags, kCentred.border);
    return finishLayout(parent, top, callFit, setSizer);
}

} // namespace accountlayout

void fillCardYearChoice(wxChoice* choice, int firstYear)
{
    // Clearing keeps a second call from doubling the years, but it also drops the selection, so a
    // year has to be selected after the fill. A firstYear of 2030 gives 2030 to 2039.
    choice->Clear();
    for (int year = firstYear; year < firstYear + 10; ++year)
        choice->Append(wxString::Format("%d", year));
}

void fillCardYearChoice(wxChoice* choice)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_year counts from 1900, so 130 stands for 2030.
    fillCardYearChoice(choice, local.tm_year + 1900);
}
