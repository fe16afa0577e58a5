/*
 * Checks the typed password against a hash record kept in the profile. Passwords pass through
 * LowerCaseUtf8 both when a record is made and when it is matched, so letter case does not count;
 * changing that on one side would make stored records fail.
 */
#include "wizard/ValidationPassword.h"

#include "platform/Profile.h"
#include "platform/TextLocale.h"
#include "wizard/PasswordHash.h"

std::string LowerCaseUtf8(const std::string& text) { return LowerCaseUtf8Text(text); }

std::string MakePasswordRecord(const std::string& password)
{
    return CPasswordHash::MakeRecord(LowerCaseUtf8(password));
}

bool PasswordMatchesRecord(const std::string& typed, const std::string& record)
{
    return CPasswordHash::Matches(record, LowerCaseUtf8(typed));
}

bool CheckValidationPassword(const std::string& typed)
{
    CProfile& profile = Profile();
    std::string record = profile.GetString(kPasswordSection, kPasswordKey, std::string());
    if (record.empty()) {
        record = CPasswordHash::DefaultRecord();
        profile.WriteString(kPasswordSection, kPasswordKey, record);
    }
    if (!PasswordMatchesRecord(typed, record))
        return false;
    if (!CPasswordHash::IsCurrent(record)) {
        // An older or weaker record: the password just typed makes a current one.
        std::string fresh = MakePasswordRecord(typed);
        // An empty result means no record could be made; the old one, which still matches, then
        // stays.
        if (!fresh.empty())
            profile.WriteString(kPasswordSection, kPasswordKey, fresh);
    }
    return true;
}
