// The pages of the window and the user texts of its pages, shared by every front end.
#pragma once

#include <cstdint>

// The pages of the window, by index of mainTabControl.
enum class TMPPage : std::int32_t {
    tabRegister = 0,
    tabDrops = 1,
    tabMessages = 2,
    tabNewDrop = 3,
    tabConfig = 4,
    tabExport = 5,
    TabImport = 6,
    tabImportPublic = 7,
    tabDelDrop = 8,
    TabItem1 = 9,
    TabCredentials = 10,
};

// The user texts of the pages, exactly as shown (typos included).
namespace MPText {
inline constexpr const char* kUnsupportedVersion =
    "This Client does not support the API Version of the Server. Please Update your Client to the current "
    "Version";
inline constexpr const char* kFillRegistration = "Please fill out your Client Alias and your Nick Name";
inline constexpr const char* kEnterPassword = "Please Enter a Password";
inline constexpr const char* kPasswordIncorrect = "Password incorrect";
inline constexpr const char* kDropGone =
    "This drop does not exist on the server (anymore)\n\rThe drop will be deleted from your drop list.";
inline constexpr const char* kNoAlias = "Bitte einen Alias f\xC3\xBCr den Drop vergeben";
inline constexpr const char* kErrorCreatingDrop = "Error creating drop";
inline constexpr const char* kNoInvitePermission =
    "You do not have the permission to invite others to this drop";
inline constexpr const char* kErrorCreatingInvite = "Error creating Invite";
inline constexpr const char* kErrorImportingInvite = "Error importing Invite";
inline constexpr const char* kInvalidImport = "Error importing Drop. Data is not valid";
inline constexpr const char* kDuplicateDrop = "You already have this Drop in your List";
inline constexpr const char* kErrorImportingSearch = "Error Importing Drop";
inline constexpr const char* kOwnerDelete =
    "You are the owner of this drop. If you proceed, this drop will be "
    "deleted from the server. Are you sure, you want to proceed?";
inline constexpr const char* kLocalDelete = "Are you sure, you want to delete this Drop from your drop list?";
inline constexpr const char* kFillAllFields = "please fill out all fields !";
inline constexpr const char* kPasswordsDiffer = "The Passwords are not identical please correct";
inline constexpr const char* kWritingAs = "writing as ";
// The leads of a refusal's text; the reason and the reply code follow.
inline constexpr const char* kPostRefused = "The service did not store the message";
inline constexpr const char* kReadRefused = "The service did not return the drop's messages";
inline constexpr const char* kSearchRefused = "The service did not answer the search";
// Followed by the removed aliases, one a line.
inline constexpr const char* kDropsRemoved =
    "These drops do not exist on the server (anymore) and were deleted from your drop list:";
inline constexpr const char* kProtectNeedsPassword =
    "Please enter a password twice to protect Mosspost by Password, or untick \"Protect Mosspost by "
    "Password\"";
inline constexpr const char* kPasswordEmptied =
    "An empty password protects nothing. Please enter a new password twice, or open the settings again to "
    "keep the current one";
} // namespace MPText
