# Settings of the build. The defaults are harmless placeholders; real values are
# given at configure time (-DLUMATRA_API_KEY=...) and never committed.
set(LUMATRA_BUNDLE_IDENTIFIER "org.lumatra.app" CACHE STRING "Bundle identifier of the application")
set(LUMATRA_BUILD_VERSION "1" CACHE STRING "Build version of the application")
set(LUMATRA_API_BASE_URL "https://api.example.invalid/" CACHE STRING "Content service base address, ending in /")
set(LUMATRA_API_KEY "00000000000000000000000000000000" CACHE STRING "Content service API key (32 characters)")
mark_as_advanced(LUMATRA_API_KEY)
