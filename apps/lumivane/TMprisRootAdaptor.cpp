/*
 * Answers the root interface by forwarding the scheme and media type lists to the service's static
 * lists, and Raise and Quit to the service instance.
 */
#include "TMprisRootAdaptor.h"

#include "TMprisService.h"

namespace quorvex::lumivane {

TMprisRootAdaptor::TMprisRootAdaptor(TMprisService* service)
    : QDBusAbstractAdaptor(service), FService(service) {}

QStringList TMprisRootAdaptor::SupportedUriSchemes() const {
    return TMprisService::SupportedUriSchemes();
}

QStringList TMprisRootAdaptor::SupportedMimeTypes() const {
    return TMprisService::SupportedMimeTypes();
}

void TMprisRootAdaptor::Raise() {
    FService->Raise();
}

void TMprisRootAdaptor::Quit() {
    FService->Quit();
}

} // namespace quorvex::lumivane
