#pragma once

// Marks the framework's public interface; everything else stays hidden.
#define TAVRIK_EXPORT __attribute__((visibility("default")))
