#pragma once
// The token manager of the process exchange for C++ callers: the header and guide
// classes, the token's operations and the manager's. Needs an attached thread. A
// token has one user per process (the connection in the parent, the target in the
// child): none of these take a lock of their own.
#include <nanobind/nanobind.h>

namespace velmor {

[[nodiscard]] nanobind::handle _PxsTokenHeaderClass();
[[nodiscard]] nanobind::handle _PxsTokenGuideClass();
[[nodiscard]] nanobind::handle _FwPxsTokenClass();

// The registered guide, or None.
[[nodiscard]] nanobind::object _PxsRegisteredGuide();

// A guide's sizes, read through its properties; throws nanobind::python_error.
struct _PxsGuideSizes {
    long long headerSize;
    long long headerOffset;
    long long minTokenPldSize;
    long long maxTokenPldSize;
    nanobind::object maxXcpPayloadSize;
    bool tracking;
    nanobind::object failurePayload;
};
[[nodiscard]] _PxsGuideSizes _PxsReadGuide(nanobind::handle guide_);

// Loads a token header from its pickle, admitting no class but _PxsTokenHeader;
// throws nanobind::python_error (pickle.UnpicklingError for anything else).
[[nodiscard]] nanobind::object _PxsLoadTokenHeader(nanobind::handle data_);

// The token's operations (see the module's classes).
void _PxsTokenClose(nanobind::handle token_) noexcept;
void _PxsTokenCloseUnlink(nanobind::handle token_) noexcept;
[[nodiscard]] nanobind::object _PxsTokenIsReadyToLoad(nanobind::handle token_);
[[nodiscard]] nanobind::object _PxsTokenReadUnlink(nanobind::handle token_);
[[nodiscard]] nanobind::object _PxsTokenWriteClose(nanobind::handle token_, nanobind::handle tknPld_,
                                                   nanobind::handle tkng_, nanobind::handle maxSDSize_);

// The manager's injection (_FwPxsTokenMgr._DepInjection): registers the size guide
// once; false when one was registered already.
[[nodiscard]] bool _PxsTokenMgrDepInjection(nanobind::handle dinjCmd_, bool bXcpTrackingDisabled_);

// The set-up of the module pxstdirector, in its load order.
void _BindPxsTDirectorNames(nanobind::module_& m_);  // the neighbours' names
void _BindPxsTokenHeader(nanobind::module_& m_);     // _PxsTokenHeader
void _BindPxsTokenGuide(nanobind::module_& m_);      // _PxsTokenGuide
void _BindFwPxsToken(nanobind::module_& m_);         // _FwPxsToken
void _BindFwPxsTokenMgr(nanobind::module_& m_);      // _FwPxsTokenMgr

}  // namespace velmor
