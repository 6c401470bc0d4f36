#!/usr/bin/env bash
# The layer rule, checked on every quoted include of the tracked sources:
#   Platform <- Tavrik <- Lumatra, one way only. The platform knows nothing of the system; the
#   framework uses Dispatch, Foundation, Combine and UIKit; inside the application, Player,
#   Downloads and UI never use Screens; nothing outside App uses App, except the edition
#   selector and the idiom flag that the screens and their resources read, and the scene
#   delegate that the resources name as the scene's delegate class.
# Prints each include that breaks the rule and fails; silent when all hold.
set -euo pipefail
cd "$(dirname "$0")/.."

platform="Dispatch Foundation CoreData AVFoundation AVKit UIKit Combine Facilities PDFKit Rendering SafariServices StoreKit WebKit"
lumatra="App Player Downloads UI Screens Resources"

# What each folder may include, by the include's first path component; "App/X.h" entries
# allow one header of App.
allowed_for() {
    case $1 in
    Platform/*) echo "$platform" ;;
    Tavrik/*) echo "Dispatch Foundation Combine UIKit Tavrik" ;;
    Lumatra/App/*) echo "$platform Tavrik $lumatra" ;;
    Lumatra/Player/*) echo "$platform Tavrik Player" ;;
    Lumatra/Downloads/*) echo "$platform Tavrik Downloads" ;;
    Lumatra/UI/*) echo "$platform Tavrik Player Downloads UI" ;;
    Lumatra/Screens/*) echo "$platform Tavrik Player Downloads UI Screens Resources App/Edition.h App/DeviceIdiom.h" ;;
    Lumatra/Resources/*) echo "$platform Tavrik Player Downloads UI Screens Resources App/Edition.h App/DeviceIdiom.h App/SceneDelegate.h" ;;
    esac
}

known=" $platform Tavrik $lumatra "
failed=0
while IFS= read -r file; do
    allowed=" $(allowed_for "$file") "
    while IFS=: read -r line include; do
        module=${include%%/*}
        # Includes without a folder, or of a folder that is no module (generated settings,
        # third-party headers), are not the layers' business.
        [[ $include == */* && $known == *" $module "* ]] || continue
        if [[ $allowed != *" $module "* && $allowed != *" $include "* ]]; then
            echo "$file:$line: includes \"$include\", which its layer may not use"
            failed=1
        fi
    done < <(grep -n -o -E '^#include "[^"]+"' "$file" | sed -E 's/^([0-9]+):#include "(.*)"$/\1:\2/')
done < <(git ls-files -- Platform Tavrik Lumatra | grep -E '\.(h|cpp)$')
exit "$failed"
