# Settings of the build. The defaults are harmless placeholders; real values are
# given at configure time (-DLUMATRA_API_KEY=...) and never committed.
set(LUMATRA_BUNDLE_IDENTIFIER "org.lumatra.app" CACHE STRING "Bundle identifier of the application")
set(LUMATRA_BUILD_VERSION "1" CACHE STRING "Build version of the application")
set(LUMATRA_API_BASE_URL "https://api.example.invalid/" CACHE STRING "Content service base address, ending in /")
set(LUMATRA_API_KEY "00000000000000000000000000000000" CACHE STRING "Content service API key (32 characters)")
mark_as_advanced(LUMATRA_API_KEY)

# Content collection of each edition on the video platform (a decimal number).
foreach(_edition Brisko Celdra Dunvar Efrin Avrel Lumatra Hesmo Ivrel)
    string(TOUPPER ${_edition} _upper)
    set(LUMATRA_COLLECTION_ID_${_upper} "0" CACHE STRING "Content collection identifier of edition ${_edition}")
endforeach()

# The author and the pages the application links to.
set(LUMATRA_AUTHOR_NAME "Course Author" CACHE STRING "Author's display name")
set(LUMATRA_CONTACT_URL "https://example.invalid/contact" CACHE STRING "Contact page address")
set(LUMATRA_PRIVACY_URL "https://example.invalid/privacy" CACHE STRING "Privacy-policy page address")
set(LUMATRA_TERMS_URL "https://example.invalid/terms" CACHE STRING "Terms-of-service page address")
set(LUMATRA_YOUTUBE_URL "https://example.invalid/video-channel" CACHE STRING "Author's video channel address")
set(LUMATRA_INSTAGRAM_URL "https://example.invalid/photo-profile" CACHE STRING "Author's photo profile address")
set(LUMATRA_WEBSITE_URL "https://example.invalid/" CACHE STRING "Author's web site address")
set(LUMATRA_MUSIC_URL "https://example.invalid/music" CACHE STRING "Author's music page address")

# Onboarding page texts, one per edition and page position (Dunvar and Hesmo have three pages).
foreach(_edition Brisko Celdra Dunvar Efrin Avrel Lumatra Hesmo Ivrel)
    string(TOUPPER ${_edition} _upper)
    foreach(_page 1 2 3)
        set(LUMATRA_ONBOARDING_TEXT_${_upper}_${_page} "${_edition} page ${_page}"
            CACHE STRING "Onboarding text of page ${_page} of edition ${_edition}")
    endforeach()
endforeach()
