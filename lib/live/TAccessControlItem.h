#pragma once

#include <string>

#include "platform/TCollectionItem.h"

namespace quorvex {

// One user allowed to use an RTSP server.
class TAccessControlItem : public TCollectionItem {
public:
    const std::string& UserName() const { return FUserName; }
    void SetUserName(const std::string& value) { FUserName = value; }
    const std::string& Password() const { return FPassword; }
    void SetPassword(const std::string& value) { FPassword = value; }

    std::string DisplayName() const override { return FUserName; }
    // Copies user name and password from another TAccessControlItem.
    void Assign(const TPersistent& source) override;

private:
    std::string FPassword;
    std::string FUserName;
};

} // namespace quorvex
