// The parts of a device that the tools walk, in the order they show them: the objects
// IDrvDevice's Slot3 yields, one for each of these interfaces. name is the part's step in a
// tree path (device0.mixer); Kind is the interface's name after "IDrv" (IID_IDrv##Kind).
#ifndef KX_TOOLS_DEVICE_PARTS_H
#define KX_TOOLS_DEVICE_PARTS_H

#define KX_DEVICE_PARTS(X)    \
    X(featureset, FeatureSet) \
    X(mixer, BMixer)          \
    X(profile, Profile)       \
    X(remote, Remote)         \
    X(corvel, Corvel)         \
    X(unitmgr, UnitMgr)       \
    X(channelmgr, ChannelMgr)

#endif
