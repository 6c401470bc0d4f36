#pragma once

#include <string>

// The texts of one ReadCellView: a title, a subtitle, a description and an image name.
class ReadCellModel {
  public:
    std::string title;
    std::string subTitle;
    std::string description;
    std::string image;
};
