/*
 * Rewrites Url as Name from left to right, resuming after each inserted Name so text inside Name
 * is never scanned again. An empty Url returns the text as given.
 */
#include "TInputAlias.h"

namespace quorvex::cli {

std::string TInputAlias::Apply(std::string text) const {
    if (Url.empty()) {
        return text;
    }
    for (std::size_t at = text.find(Url); at != std::string::npos; at = text.find(Url, at + Name.size())) {
        text.replace(at, Url.size(), Name);
    }
    return text;
}

} // namespace quorvex::cli
