/*
 * Registers the linked-in resources with Qt.
 */
#include "Resources.h"

#include <QtGlobal>

// Keep at global scope: Q_INIT_RESOURCE breaks inside a namespace.
void InitResources()
{
    Q_INIT_RESOURCE(resources);
}
