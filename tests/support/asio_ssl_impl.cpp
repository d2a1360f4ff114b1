// Asio's TLS layer is built once here for the test fakes
// (BOOST_ASIO_SEPARATE_COMPILATION); the application itself leaves TLS to curl.
#include <boost/asio/ssl/impl/src.hpp>
