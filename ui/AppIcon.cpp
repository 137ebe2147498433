#include "ui/AppIcon.h"

#include "ui/AppIcon.xpm"

wxIcon AppIcon() {
    return wxIcon(orlapen_icon_xpm);
}
