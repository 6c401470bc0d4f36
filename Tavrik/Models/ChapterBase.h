#pragma once

#include <optional>
#include <vector>

#include "Tavrik/Models/Chapter.h"
#include "Tavrik/TavrikExport.h"

// The decoded form of a collection's chapters answer. Its list stays inside the framework:
// takeChapters (ContentDecoding.h) hands it on.
class TAVRIK_EXPORT ChapterBase {
  public:
    // Reads the whole answer. Throws DecodingError.
    explicit ChapterBase(const Decoder& decoder);

  private:
    friend std::optional<std::vector<Chapter>> takeChapters(ChapterBase&& base);

    std::optional<std::vector<Chapter>> chapters;
};
