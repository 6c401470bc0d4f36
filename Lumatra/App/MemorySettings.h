#pragma once

// Sets how the process keeps its heap. Call first in main, before any thread starts.
void useCompactHeap();
