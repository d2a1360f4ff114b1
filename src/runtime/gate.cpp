#include "runtime/gate.h"

#include <boost/asio/execution_context.hpp>

namespace launcher::runtime::detail {
namespace {

// Lives as long as the context; its shutdown comes before any service of the
// context is destroyed.
class GateService final : public boost::asio::execution_context::service {
 public:
  using key_type = GateService;
  static inline boost::asio::execution_context::id id;

  explicit GateService(boost::asio::execution_context& context)
      : boost::asio::execution_context::service(context), gate(std::make_shared<Gate>()) {}

  void shutdown() override { gate->close(); }

  const std::shared_ptr<Gate> gate;
};

}  // namespace

std::shared_ptr<Gate> Gate::of(boost::asio::execution_context& context) {
  return boost::asio::use_service<GateService>(context).gate;
}

}  // namespace launcher::runtime::detail
