/*
 * Titles the screen with the author name from LumatraSettings when the view loads and puts a
 * themed Done button on the right. makeDoneButton takes shared_from_this, so the screen must be
 * owned by a shared_ptr.
 */
#include "Screens/AuthorVC.h"

#include <LumatraSettings.h>

#include "Screens/DoneButton.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UINavigationItem.h"

void AuthorVC::viewDidLoad() {
    UIViewController::viewDidLoad();
    setTitle(std::string(LumatraSettings::authorName));
    navigationItem()->setRightBarButtonItem(makeDoneButton(
        std::static_pointer_cast<AuthorVC>(shared_from_this()), &AuthorVC::didTapDoneButton));
}

void AuthorVC::didTapDoneButton() {
    if (auto navigation = navigationController()) {
        navigation->dismiss(true);
    }
}
