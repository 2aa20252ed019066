// The name a command gives an input whose URL means nothing to the person who ran it.
#pragma once

#include <string>

namespace quorvex::cli {

// The dvd command hands its chapter range to probe, play and convert as a stream: URL made for the run
// ("stream:94266678793744.vob"). With an alias those commands say Name wherever they would say Url: the
// probe's FileName, and every message they print. An empty alias changes nothing.
struct TInputAlias {
    std::string Url;
    std::string Name; // e.g. "/media/disc title 1 chapters 2-3"

    // Text with every occurrence of Url replaced by Name.
    std::string Apply(std::string text) const;
};

} // namespace quorvex::cli
