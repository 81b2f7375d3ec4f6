/*
 * Empty defaults let delegates without row pictures skip both overrides.
 */
#include "gui/ZBTableViewDelegate.h"

void ZBTableViewDelegate::requestRowImages(ZBRenderContext*, ZBTableView*) {}

void ZBTableViewDelegate::cellRecycled(ZBTableViewCell*, ZBTableView*) {}
