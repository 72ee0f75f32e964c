#ifndef ASSETBUNDLE_H
#define ASSETBUNDLE_H

// Registers the embedded pictures under ":/cali-assets/" for as long as it lives. A static
// library's resources are not registered on their own, so main() and the tests hold one.
class AssetBundle
{
public:
    AssetBundle();
    ~AssetBundle();
    AssetBundle(const AssetBundle &) = delete;
    AssetBundle &operator=(const AssetBundle &) = delete;
};

#endif // ASSETBUNDLE_H
