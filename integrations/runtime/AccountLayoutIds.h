#pragma once

// The window ids of the service account windows. The layouts create the controls under these ids
// and the windows and the account dialogs find them with FindWindow; one numbering serves every
// account layout, so a control that two layouts share (the card fields, "Change password") keeps
// its id in both. Labels that no window looks up share accountids::kLabel. The closing buttons are
// the toolkit's wxID_OK (5100) and wxID_CANCEL (5101).
namespace accountids {

inline constexpr int kLabel = 15000;

// Sign-in window.
inline constexpr int kLoginEmail = 15001;
inline constexpr int kLoginPassword = 15002;
inline constexpr int kForgotPasswordLink = 15003;
inline constexpr int kCreateAccount = 15004;

// Account form.
inline constexpr int kEmailLabel = 15005;
inline constexpr int kEmail = 15006;
inline constexpr int kPasswordLabel = 15007;
inline constexpr int kPassword = 15008;
inline constexpr int kRetypePasswordLabel = 15009;
inline constexpr int kRetypePassword = 15010;
inline constexpr int kChangePasswordLabel = 15011;
inline constexpr int kChangePassword = 15012;
inline constexpr int kCompanyName = 15013;
inline constexpr int kCompanyIdLabel = 15014;
inline constexpr int kCompanyId = 15015;
inline constexpr int kOfficeNameLabel = 15016;
inline constexpr int kOfficeName = 15017;
inline constexpr int kFirstName = 15018;
inline constexpr int kLastName = 15019;
inline constexpr int kAddressLabel = 15020;
inline constexpr int kAddress = 15021;
inline constexpr int kCityLabel = 15022;
inline constexpr int kCity = 15023;
inline constexpr int kZipLabel = 15024;
inline constexpr int kZip = 15025;
inline constexpr int kCountryLabel = 15026;
inline constexpr int kCountry = 15027;
inline constexpr int kStateLabel = 15028;
inline constexpr int kState = 15029;
inline constexpr int kPhoneLabel = 15030;
inline constexpr int kPhone = 15031;
inline constexpr int kSubscriptions = 15032;

// Subscriptions window.
inline constexpr int kAvailableSubscriptions = 15033;
inline constexpr int kActivateSubscription = 15034;
inline constexpr int kCurrentSubscriptions = 15035;
inline constexpr int kRenewSubscription = 15036;
inline constexpr int kCancelSubscription = 15037;

// Card fields.
inline constexpr int kCardName = 15038;
inline constexpr int kCardNumber = 15039;
inline constexpr int kCardMonth = 15040;
inline constexpr int kCardYear = 15041;
inline constexpr int kCardCode = 15042;

// Karaoke Cloud Pro forms: the labels of its create-account form, the price line, the card type.
inline constexpr int kCompanyNameLabel = 15043;
inline constexpr int kFirstNameLabel = 15044;
inline constexpr int kLastNameLabel = 15045;
inline constexpr int kAddress2 = 15046;
inline constexpr int kPriceLine = 15047;
inline constexpr int kCardTypeLabel = 15048;
inline constexpr int kCardType = 15049;
inline constexpr int kCardNameLabel = 15050;
inline constexpr int kCardNumberLabel = 15051;
inline constexpr int kCardMonthLabel = 15052;
inline constexpr int kCardYearLabel = 15053;
inline constexpr int kCardCodeLabel = 15054;

// Karaoke Cloud Pro account details.
inline constexpr int kExpiryLine = 15055;
inline constexpr int kSubscriptionAction = 15056;
inline constexpr int kHolderLine = 15057;
inline constexpr int kAddressLine1 = 15058;
inline constexpr int kAddressLine2 = 15059;
inline constexpr int kResetPassword = 15060;
inline constexpr int kCardLine = 15061;
inline constexpr int kChangeCard = 15062;
inline constexpr int kRemoveCard = 15063;

} // namespace accountids
