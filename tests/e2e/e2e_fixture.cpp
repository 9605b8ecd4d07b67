/*
 * Loads the module through dlopen against a driver running in the test process and checks
 * reference counts on both sides of that boundary. StartDriver must come before LoadModule,
 * because the snapshot in before_ has to predate anything the module takes from the driver.
 * CreateRoot then fills root_, from which Device, Line and ReachLine obtain further proxies.
 * EndClean goes the other way: root, unload gate, module, count comparison, and the driver last,
 * since the comparison still reads it.
 */
#include "e2e_fixture.h"

#include <dlfcn.h>
#include <kestrix/com_ref.h>
#include <string.h>

namespace kxe2e {

// Keyed by id, so comparing two snapshots catches an object that appeared or vanished as well as a
// changed count.
RefCounts DriverRefs(const kxdriver::Driver& driver) {
    RefCounts refs;
    for (const kxdriver::ObjectInfo& o : driver.Objects()) refs[o.id] = o.refCount;
    return refs;
}

// Adds up every matching id and gives 0 when none matches: two lines counted 2 and 1 yield 3.
uint32_t DriverRefsOf(const kxdriver::Driver& driver, const char* kind, uint32_t interfaceType) {
    uint32_t sum = 0;
    for (const kxdriver::ObjectInfo& o : driver.Objects()) {
        if (o.kind == kind && o.interfaceType == interfaceType) sum += o.refCount;
    }
    return sum;
}

std::unique_ptr<LoadedModule> LoadedModule::Load() {
    std::unique_ptr<LoadedModule> module(new LoadedModule);
    module->handle_ = dlopen(KX_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    // Either early return destroys the half-built object, whose destructor closes the handle if
    // dlopen gave one.
    if (!module->handle_) {
        ADD_FAILURE() << "dlopen " << KX_MODULE_PATH << ": " << dlerror();
        return nullptr;
    }
    module->getClassObject_ =
        reinterpret_cast<GetClassObjectFn>(dlsym(module->handle_, "DllGetClassObject"));
    module->canUnloadNow_ =
        reinterpret_cast<CanUnloadNowFn>(dlsym(module->handle_, "DllCanUnloadNow"));
    if (!module->getClassObject_ || !module->canUnloadNow_) {
        ADD_FAILURE() << "the module lacks DllGetClassObject or DllCanUnloadNow";
        return nullptr;
    }
    return module;
}

LoadedModule::~LoadedModule() {
    if (handle_) dlclose(handle_);
}

HRESULT LoadedModule::GetClassObject(REFCLSID clsid, REFIID riid, void** out) const {
    return getClassObject_(clsid, riid, out);
}

HRESULT LoadedModule::CanUnloadNow() const {
    return canUnloadNow_();
}

void LoadedModule::Unload() {
    ASSERT_NE(nullptr, handle_);
    EXPECT_EQ(0, dlclose(handle_)) << dlerror();
    // Cleared so that the destructor does not close the same handle a second time.
    handle_ = nullptr;
    // The process detach ran only if the object really left the process.
    void* still = dlopen(KX_MODULE_PATH, RTLD_NOW | RTLD_NOLOAD);
    EXPECT_EQ(nullptr, still) << "the module stayed loaded after dlclose";
    // RTLD_NOLOAD loads nothing, but a handle it does return counts as one more reference, which
    // has to be dropped.
    if (still) dlclose(still);
}

void E2eTest::StartDriver(const char* path) {
    driver_ = kxdriver::Driver::Start(path);
    ASSERT_NE(nullptr, driver_) << "cannot attach the driver at " << path;
    before_ = DriverRefs(*driver_);
}

void E2eTest::LoadModule() {
    module_ = LoadedModule::Load();
    ASSERT_NE(nullptr, module_);
}

void E2eTest::UnloadModule() {
    module_->Unload();
    module_.reset();
}

IClassFactory* E2eTest::ClassFactory() {
    // The sentinel tells an out pointer the call never wrote from one it set to null; callers get
    // null for both.
    void* factory = kSentinelPointer;
    EXPECT_EQ(S_OK, module_->GetClassObject(CLSID_Kestrix, IID_IClassFactory, &factory));
    return factory == kSentinelPointer ? nullptr : static_cast<IClassFactory*>(factory);
}

void E2eTest::Begin(const char* path) {
    // A fatal assertion leaves just the function it stands in, so each step is wrapped to stop
    // Begin as well.
    ASSERT_NO_FATAL_FAILURE(StartDriver(path));
    ASSERT_NO_FATAL_FAILURE(LoadModule());
    CreateRoot();
}

void E2eTest::CreateRoot() {
    kestrix::ComRef<IClassFactory> factory(ClassFactory());
    ASSERT_NE(nullptr, factory);
    void* root = kSentinelPointer;
    EXPECT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IDrvAdapterMgr, &root));
    // Zero here shows that the new root keeps no reference to its factory.
    EXPECT_EQ(0u, factory.reset());
    ASSERT_NE(kSentinelPointer, root);
    ASSERT_NE(nullptr, root);
    root_ = static_cast<IDrvAdapterMgr*>(root);
    EXPECT_REF(root_, 1);
    EXPECT_EQ(1u, DriverRefsOf(*driver_, "IDrvAdapterMgr", 1));
}

void E2eTest::EndClean() {
    // Set before the early return below, so TearDown does not run these checks again.
    ended_ = true;
    if (!module_) return;
    // A test that released or leaked its root sets root_ to null, which skips this part.
    if (root_) {
        EXPECT_EQ(S_FALSE, module_->CanUnloadNow()) << "the root is still held";
        EXPECT_EQ(0u, root_->Release());
        root_ = nullptr;
    }
    EXPECT_EQ(S_OK, module_->CanUnloadNow()) << "something is still held";
    UnloadModule();
    // Compared after the unload because the module holds a reference of its own on the driver's
    // callback manager while loaded.
    EXPECT_EQ(before_, DriverRefs(*driver_)) << "driver reference counts differ from the load";
    // The driver takes back what a client leaves behind at its handles' cleanup; the module
    // must have left it nothing to take.
    const kxdriver::ReclaimedCounts left = driver_->Reclaimed();
    EXPECT_EQ(0u, left.references) << "references the module left to the driver's cleanup";
    EXPECT_EQ(0u, left.registrations) << "registrations the module left";
    EXPECT_EQ(0u, left.heldFetches) << "fetches the module left held";
    EXPECT_EQ(0u, left.activitySources) << "activity the module left running";
    driver_.reset();
}

void E2eTest::TearDown() {
    if (!ended_) EndClean();
    // Covers the paths where EndClean returned early or the test set ended_ itself; otherwise the
    // pointer is already empty.
    driver_.reset();
}

IDrvDevice* E2eTest::Device(DWORD index) {
    IDrvDevice* device = static_cast<IDrvDevice*>(kSentinelPointer);
    EXPECT_EQ(S_OK, root_->Slot3(index, &device));
    return device == kSentinelPointer ? nullptr : device;
}

// Each non-null pointer in the result carries its own reference, which the caller releases.
E2eTest::LinePath E2eTest::ReachLine(DWORD device, DWORD line) {
    LinePath path;
    path.device = Device(device);
    if (path.device) path.mixer = DeviceObject<IDrvBMixer>(path.device, IID_IDrvBMixer);
    if (path.mixer) path.line = Line(path.mixer, line);
    return path;
}

IDrvBMixerLine* E2eTest::Line(IDrvBMixer* mixer, DWORD index) {
    IDrvBMixerLine* line = static_cast<IDrvBMixerLine*>(kSentinelPointer);
    EXPECT_EQ(S_OK, mixer->Slot4(index, &line));
    return line == kSentinelPointer ? nullptr : line;
}

}  // namespace kxe2e
