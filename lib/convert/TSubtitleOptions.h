// Output subtitle settings of a conversion.
#pragma once

#include "platform/TPersistent.h"

#include <string>

namespace quorvex {

// Values only. Main thread only.
class TSubtitleOptions : public TPersistent {
public:
    void Assign(const TPersistent& Source) override;

    const std::string& SubtitleCodecName() const { return FSubtitleCodecName; }
    void SetSubtitleCodecName(const std::string& value) { FSubtitleCodecName = value; }
    bool SubtitleDisable() const { return FSubtitleDisable; }
    void SetSubtitleDisable(bool value) { FSubtitleDisable = value; }

private:
    std::string FSubtitleCodecName;
    bool FSubtitleDisable = false;
};

} // namespace quorvex
