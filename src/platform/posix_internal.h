// Shared between the POSIX siblings of the platform layer.
#ifndef ZOREL_PLATFORM_POSIX_INTERNAL_H_
#define ZOREL_PLATFORM_POSIX_INTERNAL_H_

namespace zorel::platform::posix {

/// The read end of the interrupt pipe: readable once an interrupt arrived;
/// -1 before install_interrupt_handler().
int interrupt_fd();

/// Puts /dev/null on standard streams that were closed at the start,
/// remembering that standard input was missing.
void fill_missing_std_streams();

}  // namespace zorel::platform::posix

#endif  // ZOREL_PLATFORM_POSIX_INTERNAL_H_
