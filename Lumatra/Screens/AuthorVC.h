#pragma once

#include "UIKit/UIViewController.h"

// About the author: content laid out in the storyboard, titled with the author's name, with a
// Done button; the storyboard leads on to the social links.
class AuthorVC : public UIViewController {
  public:
    void viewDidLoad() override;
    // Done: closes the navigation controller that holds the screen.
    void didTapDoneButton();
};
