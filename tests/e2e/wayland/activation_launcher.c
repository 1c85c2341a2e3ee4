/* A launcher as a desktop's own is, for the Wayland tests: a window of its own, which the
 * compositor focuses when it is mapped, and the xdg-activation tokens a launcher hands to the
 * programs it starts. Driven line by line: prints "ready" once its window is shown, answers
 * "token" with "token <token>", ends on "quit" or at the end of its input. */
#define _GNU_SOURCE
#include <errno.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include "xdg-activation-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

enum { kWidth = 320, kHeight = 200 };

/* Everything the listeners share. main zeroes it and passes its address as their data, so a null
   pointer means that the object has not been offered or created yet. */
struct launcher {
  struct wl_display* display;
  struct wl_compositor* compositor;
  struct wl_shm* shm;
  struct wl_seat* seat;
  struct wl_keyboard* keyboard;
  struct xdg_wm_base* wm_base;
  struct xdg_activation_v1* activation;
  struct wl_surface* surface;
  struct xdg_surface* xdg_surface;
  struct xdg_toplevel* toplevel;
  struct wl_buffer* buffer;
  /* Set by the first configure event; main attaches no buffer before that. */
  int configured;
  int closed;
  /* The latest input serial the compositor gave us with the keyboard focus, if a keyboard
   * exists: a compositor may grant tokens only to the client the user is working in. */
  uint32_t input_serial;
  /* Tells a received serial from the initial zero. */
  int has_input_serial;
};

/* Does not return, so callers go on without checking the failed value again. */
static void fail(const char* what) {
  fprintf(stderr, "activation-launcher: %s\n", what);
  exit(1);
}

/* A client that leaves pings unanswered may be treated as hung by the compositor. */
static void wm_base_ping(void* data, struct xdg_wm_base* base, uint32_t serial) {
  (void)data;
  xdg_wm_base_pong(base, serial);
}
static const struct xdg_wm_base_listener wm_base_listener = {.ping = wm_base_ping};

/* The descriptor belongs to the receiver, so without this close each keymap event would leak one. */
static void keyboard_keymap(void* data, struct wl_keyboard* keyboard, uint32_t format, int fd,
                            uint32_t size) {
  (void)data, (void)keyboard, (void)format, (void)size;
  close(fd);
}
/* Gaining the focus already yields a serial, so a token can carry one before any key is pressed. */
static void keyboard_enter(void* data, struct wl_keyboard* keyboard, uint32_t serial,
                           struct wl_surface* surface, struct wl_array* keys) {
  (void)keyboard, (void)surface, (void)keys;
  struct launcher* l = data;
  l->input_serial = serial;
  l->has_input_serial = 1;
}
/* The stored serial stays after the focus is lost, and a later token request still uses it. */
static void keyboard_leave(void* data, struct wl_keyboard* keyboard, uint32_t serial,
                           struct wl_surface* surface) {
  (void)data, (void)keyboard, (void)serial, (void)surface;
}
/* Presses and releases both replace the serial, which therefore follows the latest key event. */
static void keyboard_key(void* data, struct wl_keyboard* keyboard, uint32_t serial, uint32_t time,
                         uint32_t key, uint32_t state) {
  (void)keyboard, (void)time, (void)key, (void)state;
  struct launcher* l = data;
  l->input_serial = serial;
  l->has_input_serial = 1;
}
static void keyboard_modifiers(void* data, struct wl_keyboard* keyboard, uint32_t serial,
                               uint32_t depressed, uint32_t latched, uint32_t locked,
                               uint32_t group) {
  (void)data, (void)keyboard, (void)serial, (void)depressed, (void)latched, (void)locked,
      (void)group;
}
static void keyboard_repeat_info(void* data, struct wl_keyboard* keyboard, int32_t rate,
                                 int32_t delay) {
  (void)data, (void)keyboard, (void)rate, (void)delay;
}
/* libwayland aborts when an event arrives for an empty slot, so the events we ignore have handlers
   too. */
static const struct wl_keyboard_listener keyboard_listener = {
    .keymap = keyboard_keymap,
    .enter = keyboard_enter,
    .leave = keyboard_leave,
    .key = keyboard_key,
    .modifiers = keyboard_modifiers,
    .repeat_info = keyboard_repeat_info,
};

/* May run more than once as devices come and go; the null checks keep it to one keyboard at a
   time. */
static void seat_capabilities(void* data, struct wl_seat* seat, uint32_t capabilities) {
  struct launcher* l = data;
  const int has_keyboard = (capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
  if (has_keyboard && l->keyboard == NULL) {
    l->keyboard = wl_seat_get_keyboard(seat);
    wl_keyboard_add_listener(l->keyboard, &keyboard_listener, l);
  } else if (!has_keyboard && l->keyboard != NULL) {
    wl_keyboard_release(l->keyboard);
    l->keyboard = NULL;
    /* The serial came from the keyboard just released, so tokens go without one until another
       keyboard reports. */
    l->has_input_serial = 0;
  }
}
static void seat_name(void* data, struct wl_seat* seat, const char* name) {
  (void)data, (void)seat, (void)name;
}
static const struct wl_seat_listener seat_listener = {.capabilities = seat_capabilities,
                                                      .name = seat_name};

/* Runs once for each global the compositor announces. Listeners are added right after binding,
   before any event of the new object can be dispatched. Only the first seat is used. */
static void registry_global(void* data, struct wl_registry* registry, uint32_t name,
                            const char* interface, uint32_t version) {
  struct launcher* l = data;
  (void)version;
  if (strcmp(interface, wl_compositor_interface.name) == 0) {
    l->compositor = wl_registry_bind(registry, name, &wl_compositor_interface, 4);
  } else if (strcmp(interface, wl_shm_interface.name) == 0) {
    l->shm = wl_registry_bind(registry, name, &wl_shm_interface, 1);
  } else if (strcmp(interface, xdg_wm_base_interface.name) == 0) {
    l->wm_base = wl_registry_bind(registry, name, &xdg_wm_base_interface, 1);
    xdg_wm_base_add_listener(l->wm_base, &wm_base_listener, l);
  } else if (strcmp(interface, xdg_activation_v1_interface.name) == 0) {
    l->activation = wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1);
  } else if (strcmp(interface, wl_seat_interface.name) == 0 && l->seat == NULL) {
    l->seat = wl_registry_bind(registry, name, &wl_seat_interface, 5);
    wl_seat_add_listener(l->seat, &seat_listener, l);
  }
}
static void registry_global_remove(void* data, struct wl_registry* registry, uint32_t name) {
  (void)data, (void)registry, (void)name;
}
static const struct wl_registry_listener registry_listener = {
    .global = registry_global, .global_remove = registry_global_remove};

static void xdg_surface_configure(void* data, struct xdg_surface* surface, uint32_t serial) {
  struct launcher* l = data;
  /* The acknowledgement must precede the commit that carries the first buffer. */
  xdg_surface_ack_configure(surface, serial);
  l->configured = 1;
}
static const struct xdg_surface_listener xdg_surface_listener = {.configure =
                                                                     xdg_surface_configure};

/* The suggested size is ignored: the window keeps the fixed size of its one buffer. */
static void toplevel_configure(void* data, struct xdg_toplevel* toplevel, int32_t width,
                               int32_t height, struct wl_array* states) {
  (void)data, (void)toplevel, (void)width, (void)height, (void)states;
}
/* Only raises a flag; the loop in main sees it after dispatching and then tears the window down. */
static void toplevel_close(void* data, struct xdg_toplevel* toplevel) {
  (void)toplevel;
  struct launcher* l = data;
  l->closed = 1;
}
static const struct xdg_toplevel_listener toplevel_listener = {.configure = toplevel_configure,
                                                               .close = toplevel_close};

/* One plain grey frame: a surface needs content before the compositor maps it. */
static struct wl_buffer* grey_buffer(struct wl_shm* shm) {
  /* Four bytes per pixel: 320 * 4 = 1280 bytes a row, and 1280 * 200 = 256000 in all. */
  const int stride = kWidth * 4;
  const int size = stride * kHeight;
  const int fd = memfd_create("activation-launcher", MFD_CLOEXEC);
  /* A new memfd is empty, and touching mapped pages beyond its end would raise SIGBUS, so it gets
     its size first. */
  if (fd < 0 || ftruncate(fd, size) != 0) fail("no shared memory for the window");
  uint32_t* pixels = mmap(NULL, (size_t)size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (pixels == MAP_FAILED) fail("cannot map the window's memory");
  for (int i = 0; i < kWidth * kHeight; ++i) pixels[i] = 0xff808080u;
  /* The mapping is shared, so the pixels stay in the memfd after it is gone. */
  munmap(pixels, (size_t)size);
  struct wl_shm_pool* pool = wl_shm_create_pool(shm, fd, size);
  struct wl_buffer* buffer =
      wl_shm_pool_create_buffer(pool, 0, kWidth, kHeight, stride, WL_SHM_FORMAT_XRGB8888);
  /* The buffer keeps the pool's memory alive on the compositor's side. The descriptor can be
     closed as well, since libwayland duplicated it when the request was queued. */
  wl_shm_pool_destroy(pool);
  close(fd);
  return buffer;
}

static void token_done(void* data, struct xdg_activation_token_v1* token, const char* text) {
  (void)token;
  /* Points at the local variable in request_token. The text is only valid during this callback,
     hence the copy. */
  char** out = data;
  *out = strdup(text);
}
static const struct xdg_activation_token_v1_listener token_listener = {.done = token_done};

/* A token for the program started next, tied to our window (and to the user's latest input when
 * we have any), as a launcher asks for one when the user starts a program from it. */
static char* request_token(struct launcher* l) {
  /* Doubles as the sign that the token has not arrived yet. The caller frees the final string. */
  char* text = NULL;
  struct xdg_activation_token_v1* token = xdg_activation_v1_get_activation_token(l->activation);
  xdg_activation_token_v1_add_listener(token, &token_listener, &text);
  /* Without keyboard input there is no serial to offer, and the request goes out with the surface
     alone. */
  if (l->seat != NULL && l->has_input_serial) {
    xdg_activation_token_v1_set_serial(token, l->input_serial, l->seat);
  }
  xdg_activation_token_v1_set_surface(token, l->surface);
  /* The serial and the surface must be set before the commit, which sends off the request. */
  xdg_activation_token_v1_commit(token);
  /* One roundtrip does not guarantee that the done event has come, so they repeat until the
     listener has filled in text. */
  while (text == NULL) {
    if (wl_display_roundtrip(l->display) < 0) fail("the compositor went away");
  }
  /* The listener holds the address of a local variable, so the token object must be gone before
     this function returns. */
  xdg_activation_token_v1_destroy(token);
  return text;
}

/* Answers one command; 0 when the launcher should end. */
static int handle(struct launcher* l, const char* line) {
  if (strcmp(line, "token") == 0) {
    char* token = request_token(l);
    printf("token %s\n", token);
    /* stdout is fully buffered when it is a pipe; unflushed, the answer would stay here while the
       driver waits for it. */
    fflush(stdout);
    free(token);
    return 1;
  }
  if (strcmp(line, "quit") == 0) return 0;
  /* An unknown command gets an answer too, so the driver is not left waiting, and the launcher
     goes on. */
  printf("unknown %s\n", line);
  fflush(stdout);
  return 1;
}

int main(int argc, char** argv) {
  const char* app_id = argc > 1 ? argv[1] : "selvaro-test-launcher";
  struct launcher l = {0};
  /* NULL selects the display named by the environment. */
  l.display = wl_display_connect(NULL);
  if (l.display == NULL) fail("cannot connect to the Wayland display");
  struct wl_registry* registry = wl_display_get_registry(l.display);
  wl_registry_add_listener(registry, &registry_listener, &l);
  /* The first roundtrip delivers the globals, which are bound as they arrive; the second delivers
     the first events of those objects, such as the seat's capabilities. */
  wl_display_roundtrip(l.display);
  wl_display_roundtrip(l.display);
  if (l.compositor == NULL || l.shm == NULL || l.wm_base == NULL) {
    fail("the compositor lacks wl_compositor, wl_shm or xdg_wm_base");
  }
  if (l.activation == NULL) fail("the compositor does not offer xdg_activation_v1");

  l.surface = wl_compositor_create_surface(l.compositor);
  l.xdg_surface = xdg_wm_base_get_xdg_surface(l.wm_base, l.surface);
  xdg_surface_add_listener(l.xdg_surface, &xdg_surface_listener, &l);
  l.toplevel = xdg_surface_get_toplevel(l.xdg_surface);
  xdg_toplevel_add_listener(l.toplevel, &toplevel_listener, &l);
  xdg_toplevel_set_app_id(l.toplevel, app_id);
  xdg_toplevel_set_title(l.toplevel, "Launcher");
  /* A commit without a buffer asks for the first configure event. xdg-shell forbids attaching a
     buffer before that event has been acknowledged, so the loop below waits for it. */
  wl_surface_commit(l.surface);
  while (!l.configured) {
    if (wl_display_dispatch(l.display) < 0) fail("the compositor went away");
  }
  l.buffer = grey_buffer(l.shm);
  wl_surface_attach(l.surface, l.buffer, 0, 0);
  wl_surface_damage(l.surface, 0, 0, kWidth, kHeight);
  wl_surface_commit(l.surface);
  /* Makes sure the compositor has processed the commit with the frame before "ready" is printed. */
  wl_display_roundtrip(l.display);
  printf("ready\n");
  fflush(stdout);

  /* Collects input until a line is complete; used counts the bytes waiting at its front. */
  char input[4096];
  size_t used = 0;
  int running = 1;
  while (running && !l.closed) {
    while (wl_display_prepare_read(l.display) != 0) wl_display_dispatch_pending(l.display);
    /* Preparing a read succeeds only with an empty event queue, hence the dispatching before it.
       Requests must be flushed before the poll, or the compositor could not answer what it has not
       received. */
    wl_display_flush(l.display);
    struct pollfd fds[2] = {{wl_display_get_fd(l.display), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      /* A prepared read must end in either a read or a cancel, also when poll was merely
         interrupted. */
      wl_display_cancel_read(l.display);
      if (errno == EINTR) continue;
      fail("poll failed");
    }
    if (fds[0].revents & POLLIN) {
      if (wl_display_read_events(l.display) < 0) fail("the compositor went away");
    } else {
      wl_display_cancel_read(l.display);
    }
    if (wl_display_dispatch_pending(l.display) < 0) fail("the compositor went away");
    if (fds[0].revents & (POLLERR | POLLHUP)) fail("the compositor went away");
    /* A closed pipe may report only POLLHUP; the read then returns 0 and ends the loop. */
    if (fds[1].revents & (POLLIN | POLLHUP)) {
      const ssize_t n = read(STDIN_FILENO, input + used, sizeof input - used - 1);
      if (n <= 0) break;
      used += (size_t)n;
      char* end;
      /* One read can bring several commands or part of one. With "token\nqu", used is 8: "token"
         is handled, 6 bytes are dropped, and "qu" moves to the front to wait for its rest. */
      while (running && (end = memchr(input, '\n', used)) != NULL) {
        *end = '\0';
        running = handle(&l, input);
        used -= (size_t)(end + 1 - input);
        memmove(input, end + 1, used);
      }
      /* A full buffer without a newline is discarded. Otherwise the next read would ask for 0
         bytes, return 0 and pass for the end of input. */
      if (used == sizeof input - 1) used = 0;
    }
  }
  /* The order matters: the toplevel goes before its xdg_surface, and that before the wl_surface it
     was made from. */
  xdg_toplevel_destroy(l.toplevel);
  xdg_surface_destroy(l.xdg_surface);
  wl_surface_destroy(l.surface);
  wl_buffer_destroy(l.buffer);
  wl_display_disconnect(l.display);
  return 0;
}
