// Objects that the framework client brings up at binding and takes down at unbinding. The
// members manage wrappers of host data streams and method tables; the engine creates no such
// wrapper, so their lists stay empty, but binding and unbinding walk them as the framework
// expects.
#pragma once
#include <cstdint>
#include <vector>

namespace YUX_T_MT {

class LazyTerminate;

struct LazyTerminateList {
  LazyTerminate* head = nullptr;
  uint64_t count = 0;
};

class LazyTerminate {
 public:
  explicit LazyTerminate(LazyTerminateList* list);
  virtual ~LazyTerminate();
  virtual bool Initialize() { return true; }
  virtual void Terminate() {}
  virtual void Reset() {}

  LazyTerminate* next() const { return next_; }

 private:
  LazyTerminate* next_ = nullptr;
  LazyTerminate* prev_ = nullptr;
  LazyTerminateList* list_;
};

// A list of wrapper objects that Terminate deletes and Reset forgets.
class WrapperListTerminate : public LazyTerminate {
 public:
  using LazyTerminate::LazyTerminate;
  void Terminate() override;
  void Reset() override { wrappers_.clear(); }

 private:
  std::vector<void (*)()> wrappers_;  // deleters of live wrappers
};

template <class Traits>
class TDelVTabList : public WrapperListTerminate {
 public:
  using WrapperListTerminate::WrapperListTerminate;
};

struct YUXDataStoreTraits { struct proctable_type {}; };
struct YUXSizedDataStoreTraits { struct proctable_type {}; };
struct YUXDataBlockStreamTraits { struct proctable_type {}; };

class CYUXSimpleStreamTerminate : public WrapperListTerminate {
 public:
  using WrapperListTerminate::WrapperListTerminate;
};
class CYUXRewindableStreamTerminate : public WrapperListTerminate {
 public:
  using WrapperListTerminate::WrapperListTerminate;
};
class CYUXPositionableStreamTerminate : public WrapperListTerminate {
 public:
  using WrapperListTerminate::WrapperListTerminate;
};

LazyTerminateList& TheLazyTerminateList();

}  // namespace YUX_T_MT
