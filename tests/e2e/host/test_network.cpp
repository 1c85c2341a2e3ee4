/*
 * Provides GIO with a network monitor whose state is a single flag held in the object.
 * Installation offers the type to GIO's network monitor extension point, and GIO creates the
 * instance when the default monitor is first asked for. The setter then finds that same default
 * instance, writes the flag and announces the change, while readers get availability and
 * connectivity derived from it.
 */
#include "e2e/host/test_network.hpp"

#include <gio/gio.h>

#include <cstdlib>

namespace {

struct TestNetworkMonitor {
  // GObject needs the parent instance first, so that a pointer to the object is also a pointer to
  // this struct.
  GObject parent;
  gboolean available;
};
struct TestNetworkMonitorClass {
  GObjectClass parent;
};

// Numbering starts at 1 because GObject reserves property id 0.
enum { kPropAvailable = 1, kPropMetered, kPropConnectivity };

// Every host counts as reachable, even while the flag says there is no network.
gboolean canReach(GNetworkMonitor*, GSocketConnectable*, GCancellable*, GError**) {
  return TRUE;
}

void testNetworkMonitorInterfaceInit(GNetworkMonitorInterface* iface) {
  iface->can_reach = &canReach;
}

gboolean initialise(GInitable*, GCancellable*, GError**) {
  return TRUE;
}

// GIO makes its network monitors as initables.
void testNetworkMonitorInitableInit(GInitableIface* iface) {
  iface->init = &initialise;
}

G_DEFINE_TYPE_WITH_CODE(TestNetworkMonitor, test_network_monitor, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(G_TYPE_INITABLE, testNetworkMonitorInitableInit)
                            G_IMPLEMENT_INTERFACE(G_TYPE_NETWORK_MONITOR,
                                                  testNetworkMonitorInterfaceInit))

void test_network_monitor_init(TestNetworkMonitor* self) {
  self->available = FALSE;
}

void getProperty(GObject* object, guint id, GValue* value, GParamSpec* spec) {
  auto* self = reinterpret_cast<TestNetworkMonitor*>(object);
  switch (id) {
    case kPropAvailable:
      g_value_set_boolean(value, self->available);
      break;
    case kPropMetered:
      g_value_set_boolean(value, FALSE);
      break;
    case kPropConnectivity:
      // Connectivity follows the flag: TRUE reads as FULL, FALSE as LOCAL.
      g_value_set_enum(
          value, self->available ? G_NETWORK_CONNECTIVITY_FULL : G_NETWORK_CONNECTIVITY_LOCAL);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
  }
}

void test_network_monitor_class_init(TestNetworkMonitorClass* klass) {
  GObjectClass* object = G_OBJECT_CLASS(klass);
  object->get_property = &getProperty;
  g_object_class_override_property(object, kPropAvailable, "network-available");
  g_object_class_override_property(object, kPropMetered, "network-metered");
  g_object_class_override_property(object, kPropConnectivity, "connectivity");
}

}  // namespace

namespace selvaro::testing {

void installTestNetworkMonitor() {
  if (std::getenv("SELVARO_TEST_NETWORK_MONITOR") == nullptr) return;
  // Ahead of every monitor GIO brings.
  g_io_extension_point_register(G_NETWORK_MONITOR_EXTENSION_POINT_NAME);
  // GIO tries higher priorities first. The extension point must already be registered, or this
  // call finds nothing to attach to.
  g_io_extension_point_implement(G_NETWORK_MONITOR_EXTENSION_POINT_NAME,
                                 test_network_monitor_get_type(), "selvaro-test", 10000);
}

bool setTestNetworkAvailable(bool available) {
  GNetworkMonitor* monitor = g_network_monitor_get_default();
  // Without this check the cast below would write into another monitor's memory.
  if (!G_TYPE_CHECK_INSTANCE_TYPE(monitor, test_network_monitor_get_type())) return false;
  auto* self = reinterpret_cast<TestNetworkMonitor*>(monitor);
  self->available = available ? TRUE : FALSE;
  // The field was written directly, so GObject announces nothing by itself; it is set first so
  // that handlers read the new state.
  g_object_notify(G_OBJECT(monitor), "network-available");
  g_object_notify(G_OBJECT(monitor), "connectivity");
  g_signal_emit_by_name(monitor, "network-changed", self->available);
  return true;
}

}  // namespace selvaro::testing
