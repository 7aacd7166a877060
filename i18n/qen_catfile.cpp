/*
 * Byte order of the catalogue file records: every numeric field is a signed 32-bit big-endian integer.
 * The magic is bytes and keeps its order.
 */
#include "qen_catfile.h"

#include <arpa/inet.h>

#include <initializer_list>

// The loader reads each record straight into its struct with sizeof and steps through set records
// by that size, so these asserts pin every layout to its on-disk size with no padding.
static_assert(sizeof(MCHeaderT) == 28, "header record is 28 bytes on disk");
static_assert(sizeof(MCSetTDisk) == 28, "set record is 28 bytes on disk");
static_assert(sizeof(MCMsgTDisk) == 12, "message record is 12 bytes on disk");

namespace {

using Order = uint32_t (*)(uint32_t);

// Swaps one field in place through its unsigned form, so a negative field keeps its bit pattern.
void word(int32_t &w, Order order) { w = static_cast<int32_t>(order(static_cast<uint32_t>(w))); }

void header(MCHeaderT *h, Order order) {
  for (int32_t *w : {&h->major, &h->minor, &h->flags, &h->num_sets, &h->first_set}) word(*w, order);
}

void set(MCSetTDisk *s, Order order) {
  for (int32_t *w : {&s->set_id, &s->next_set, &s->msgs, &s->data, &s->data_len, &s->num_msgs, &s->invalid})
    word(*w, order);
}

void msg(MCMsgTDisk *m, Order order) {
  for (int32_t *w : {&m->msg_id, &m->offset, &m->invalid}) word(*w, order);
}

// htonl and ntohl are wrapped as functions so either can be passed as an Order pointer; on a
// big-endian host both return their argument unchanged.
uint32_t to_net(uint32_t v) { return htonl(v); }
uint32_t to_host(uint32_t v) { return ntohl(v); }

}  // namespace

extern "C" void hton_MCHeaderT(MCHeaderT *h) { header(h, to_net); }
// The loader calls each ntoh form right after reading a record, before any of its fields is
// checked.
extern "C" void ntoh_MCHeaderT(MCHeaderT *h) { header(h, to_host); }
extern "C" void hton_MCSetTDisk(MCSetTDisk *s) { set(s, to_net); }
extern "C" void ntoh_MCSetTDisk(MCSetTDisk *s) { set(s, to_host); }
extern "C" void hton_MCMsgTDisk(MCMsgTDisk *m) { msg(m, to_net); }
extern "C" void ntoh_MCMsgTDisk(MCMsgTDisk *m) { msg(m, to_host); }
