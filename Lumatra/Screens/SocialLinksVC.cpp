/*
 * Action handlers for the author's links. Each button passes its analytics event suffix and its
 * address from LumatraSettings to openLink, and back dismisses the screen.
 */
#include "Screens/SocialLinksVC.h"

#include <LumatraSettings.h>

#include "App/Edition.h"
#include "UI/Utils.h"

void SocialLinksVC::backPressed(UIButton& /*sender*/) {
    dismiss(true);
}

// The event is logged before openInSafari is called, so each tap is recorded whatever the page
// then does.
void SocialLinksVC::openLink(std::string_view eventSuffix, const char* address) {
    logEditionEvent(eventSuffix);
    openInSafari(*this, address);
}

void SocialLinksVC::youtubeButtonPressed(UIButton& /*sender*/) {
    openLink(EventSuffix::youtubeClicked, LumatraSettings::youtubeURL);
}

void SocialLinksVC::instagramPolicyButtonPressed(UIButton& /*sender*/) {
    openLink(EventSuffix::instagramClicked, LumatraSettings::instagramURL);
}

void SocialLinksVC::websiteButtonPressed(UIButton& /*sender*/) {
    openLink(EventSuffix::websiteClicked, LumatraSettings::websiteURL);
}

void SocialLinksVC::musicButtonPressed(UIButton& /*sender*/) {
    openLink(EventSuffix::musicClicked, LumatraSettings::musicURL);
}
