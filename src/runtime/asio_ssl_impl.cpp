// Asio's TLS layer is built once here (BOOST_ASIO_SEPARATE_COMPILATION) for
// the friends WebSocket, which speaks TLS itself.
#include <boost/asio/ssl/impl/src.hpp>
