/*
 * Makes the linked-in Qt resources readable under ":/" paths once the function is called.
 */
#include "NotifyResources.h"

#include <QtGlobal>

void InitNotifyResources()
{
    Q_INIT_RESOURCE(resources);
}
