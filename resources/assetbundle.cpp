#include "assetbundle.h"

#include <QtGlobal>

// Q_INIT_RESOURCE declares a function of the global namespace, so it cannot sit in a member.
static void registerAssets()
{
    Q_INIT_RESOURCE(caliassets);
}

static void unregisterAssets()
{
    Q_CLEANUP_RESOURCE(caliassets);
}

AssetBundle::AssetBundle()
{
    registerAssets();
}

AssetBundle::~AssetBundle()
{
    unregisterAssets();
}
