#pragma once

// Registers what the application's bundle holds: its identity and build version, the
// asset colours and fonts, the storyboards and the scene manifest. The binary calls it
// before the main loop starts; tests call it to launch the same way.
void registerApplicationResources();
