/* habits.c - the virtual cameras' habits as a program sees them through libgphoto2: a camera
 * that comes back on another port, one held by another program, a second open of one camera,
 * capture faults (a late answer, a card that runs full, a lost answer), RAW+JPEG and RAW
 * pictures, busy after each picture, a download lost on the bus, and an open that is not answered
 * until released. Exit status 0 when every check holds. Needs cameras 1 and 2, each with a JPEG
 * of its own, and the variables README.md lists; run-test.sh sets all that up:
 *
 *   bash run-test.sh PREFIX habits.c [port claims capture raw busyafter ioerror openhang]
 */
#include <gphoto2/gphoto2.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#define GENERIC_MODEL "USB PTP Class Camera"

static GPContext* ctx;
static CameraAbilitiesList* abilities;
static int failures;

static double now_ms(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

static void expect(int ok, const char* fmt, ...) {
  va_list ap;
  printf("  %s ", ok ? "ok  " : "FAIL");
  va_start(ap, fmt);
  vprintf(fmt, ap);
  va_end(ap);
  printf("\n");
  if (!ok) failures++;
}

/* Creates $VCAMERA_CTL/cam<n>.<name> holding content, or removes it (content NULL). */
static void ctl(int n, const char* name, const char* content) {
  char fn[1024];
  snprintf(fn, sizeof fn, "%s/cam%d.%s", getenv("VCAMERA_CTL"), n, name);
  if (!content) {
    unlink(fn);
    return;
  }
  FILE* f = fopen(fn, "w");
  if (f) {
    fputs(content, f);
    fclose(f);
  }
}

static int ctl_exists(int n, const char* name) {
  char fn[1024];
  snprintf(fn, sizeof fn, "%s/cam%d.%s", getenv("VCAMERA_CTL"), n, name);
  return access(fn, F_OK) == 0;
}

/* The ports autodetect lists, joined by spaces into out ("usb:001,001 usb:001,002"). */
static void detect(char* out, size_t size) {
  CameraList* list;
  out[0] = 0;
  gp_list_new(&list);
  int n = gp_camera_autodetect(list, ctx);
  for (int i = 0; i < n; i++) {
    const char* port;
    gp_list_get_value(list, i, &port);
    snprintf(out + strlen(out), size - strlen(out), "%s%s", i ? " " : "", port);
  }
  gp_list_free(list);
}

/* Opens the camera at port; with_model sets the generic model first (as a program that
 * keeps the autodetected model does), else gp_camera_init detects it. NULL with *rc on failure;
 * a Camera whose init failed is freed, never reused. */
static Camera* open_at(const char* port, int with_model, int* rc) {
  Camera* cam;
  GPPortInfoList* pl;
  GPPortInfo pi;

  gp_camera_new(&cam);
  *rc = GP_OK;
  if (with_model) {
    CameraAbilities a;
    int m = gp_abilities_list_lookup_model(abilities, GENERIC_MODEL);
    *rc = m < GP_OK ? m : gp_abilities_list_get_abilities(abilities, m, &a);
    if (*rc >= GP_OK) *rc = gp_camera_set_abilities(cam, a);
  }
  gp_port_info_list_new(&pl);
  gp_port_info_list_load(pl);
  int idx = gp_port_info_list_lookup_path(pl, port);
  if (*rc >= GP_OK) *rc = idx < GP_OK ? idx : gp_port_info_list_get_info(pl, idx, &pi);
  if (*rc >= GP_OK) *rc = gp_camera_set_port_info(cam, pi);
  gp_port_info_list_free(pl);
  if (*rc >= GP_OK) *rc = gp_camera_init(cam, ctx);
  if (*rc < GP_OK) {
    gp_camera_unref(cam);
    return NULL;
  }
  return cam;
}

static void close_cam(Camera* cam) {
  if (cam) {
    gp_camera_exit(cam, ctx);
    gp_camera_unref(cam);
  }
}

/* The camera's serial number ("" when it cannot be read). */
static void serial_of(Camera* cam, char* out, size_t size) {
  CameraWidget* w = NULL;
  const char* s = NULL;
  out[0] = 0;
  if (gp_camera_get_single_config(cam, "serialnumber", &w, ctx) == GP_OK && w) {
    if (gp_widget_get_value(w, &s) == GP_OK && s) snprintf(out, size, "%s", s);
    gp_widget_free(w);
  }
}

/* What one capture gave: the trigger's result, how long it took, and the events after it. */
struct shot {
  int rc;
  double trigger_ms;
  int nevents;
  CameraEventType type[16];
  char text[16][160]; /* FILE_ADDED: folder/name; UNKNOWN: the event's text */
  int files;
  CameraFilePath file[4];
};

/* Triggers a capture and collects its events until CAPTURE_COMPLETE, an error, or a wait that
 * ends with nothing (the kit queues a capture's events when it answers, so none comes later). */
static void shoot(Camera* cam, struct shot* s) {
  memset(s, 0, sizeof *s);
  double t0 = now_ms();
  s->rc = gp_camera_trigger_capture(cam, ctx);
  s->trigger_ms = now_ms() - t0;
  while (s->rc >= GP_OK && s->nevents < 16) {
    CameraEventType type;
    void* data = NULL;
    int rc = gp_camera_wait_for_event(cam, 1000, &type, &data, ctx);
    if (rc < GP_OK) {
      s->rc = rc;
      break;
    }
    if (type == GP_EVENT_TIMEOUT) {
      free(data);
      break;
    }
    int k = s->nevents++;
    s->type[k] = type;
    if ((type == GP_EVENT_FILE_ADDED || type == GP_EVENT_FOLDER_ADDED) && data) {
      CameraFilePath* p = data;
      snprintf(s->text[k], sizeof s->text[k], "%.100s/%.40s", p->folder, p->name);
      if (type == GP_EVENT_FILE_ADDED && s->files < 4) s->file[s->files++] = *p;
    } else if (type == GP_EVENT_UNKNOWN && data) {
      snprintf(s->text[k], sizeof s->text[k], "%s", (char*)data);
    }
    free(data);
    if (type == GP_EVENT_CAPTURE_COMPLETE) break;
  }
}

static void print_shot(const char* tag, const struct shot* s) {
  static const char* names[] = {"UNKNOWN",      "TIMEOUT",          "FILE_ADDED",
                                "FOLDER_ADDED", "CAPTURE_COMPLETE", "FILE_CHANGED"};
  printf("  %s: trigger %d (%.0f ms)", tag, s->rc, s->trigger_ms);
  for (int i = 0; i < s->nevents; i++)
    printf(", %s%s%s", s->type[i] <= 5 ? names[s->type[i]] : "?", s->text[i][0] ? " " : "",
           s->text[i]);
  printf("\n");
}

/* One picture came, and the capture completed after it. */
static int one_picture(const struct shot* s) {
  return s->rc == GP_OK && s->files == 1 && s->nevents &&
         s->type[s->nevents - 1] == GP_EVENT_CAPTURE_COMPLETE;
}

/* Downloads a whole file (gp_camera_file_get) into a malloc'd copy. */
static int download(Camera* cam, const CameraFilePath* p, char** data, unsigned long* size) {
  CameraFile* file;
  const char* d;
  *data = NULL;
  *size = 0;
  gp_file_new(&file);
  int rc = gp_camera_file_get(cam, p->folder, p->name, GP_FILE_TYPE_NORMAL, file, ctx);
  if (rc == GP_OK && gp_file_get_data_and_size(file, &d, size) == GP_OK) {
    *data = malloc(*size ? *size : 1);
    memcpy(*data, d, *size);
  }
  gp_file_unref(file);
  return rc;
}

/* Reads a file in chunks of chunk bytes (gp_camera_file_read) into a malloc'd copy; stops at
 * the first failing chunk. */
static int read_chunks(Camera* cam, const CameraFilePath* p, unsigned long chunk, char** data,
                       unsigned long* size) {
  unsigned long cap = 1 << 16;
  int rc;
  *data = malloc(cap);
  *size = 0;
  for (;;) {
    if (*size + chunk > cap) *data = realloc(*data, cap = 2 * (*size + chunk));
    uint64_t got = chunk;
    rc = gp_camera_file_read(cam, p->folder, p->name, GP_FILE_TYPE_NORMAL, *size, *data + *size,
                             &got, ctx);
    if (rc < GP_OK || got == 0) break;
    *size += got;
    if (got < chunk) break;
  }
  return rc < GP_OK ? rc : GP_OK;
}

static int same(const char* a, unsigned long na, const char* b, unsigned long nb) {
  return a && b && na == nb && !memcmp(a, b, na);
}

static const char* ends(const CameraFilePath* p) {
  const char* dot = strrchr(p->name, '.');
  return dot ? dot : "";
}

/* ---- cam<n>.port: a replug on another port --------------------------------------------------- */

static void test_port_move(void) {
  char ports[256], serial[64];
  struct shot s;
  char *before = NULL, *after = NULL;
  unsigned long nbefore = 0, nafter = 0;
  int rc;

  printf("== cam2.port: camera 2 comes back at usb:001,012\n");
  detect(ports, sizeof ports);
  expect(!strcmp(ports, "usb:001,001 usb:001,002"), "without port files: %s", ports);

  Camera* old = open_at("usb:001,002", 1, &rc);
  expect(old != NULL, "open usb:001,002: %d", rc);
  if (!old) return;
  shoot(old, &s);
  print_shot("cam2 at 002", &s);
  expect(one_picture(&s) && download(old, &s.file[0], &before, &nbefore) == GP_OK,
         "a picture from camera 2 at its first port");

  ctl(2, "unplugged", "");
  ctl(2, "port", "12\n");
  ctl(2, "unplugged", NULL);
  detect(ports, sizeof ports);
  expect(!strcmp(ports, "usb:001,001 usb:001,012"), "after the replug: %s", ports);

  rc = gp_camera_trigger_capture(old, ctx);
  expect(rc == GP_ERROR_IO_USB_FIND, "the Camera on the old port acts unplugged: trigger %d", rc);
  CameraEventType type;
  void* data = NULL;
  rc = gp_camera_wait_for_event(old, 100, &type, &data, ctx);
  free(data);
  expect(rc == GP_ERROR_IO_USB_FIND, "  and wait_for_event %d", rc);

  Camera* stale = open_at("usb:001,002", 1, &rc);
  expect(!stale && rc == GP_ERROR_IO_USB_FIND, "opening the old port, model set: %d", rc);
  close_cam(stale);
  stale = open_at("usb:001,002", 0, &rc);
  expect(!stale && rc == GP_ERROR_FILE_NOT_FOUND, "opening the old port, model detected: %d", rc);
  close_cam(stale);

  Camera* moved = open_at("usb:001,012", 1, &rc);
  expect(moved != NULL, "open usb:001,012: %d", rc);
  if (moved) {
    serial_of(moved, serial, sizeof serial);
    expect(!strcmp(serial, "VCAM002"), "same serial at the new port: %s", serial);
    shoot(moved, &s);
    print_shot("cam2 at 012", &s);
    rc = one_picture(&s) ? download(moved, &s.file[0], &after, &nafter) : GP_ERROR;
    expect(rc == GP_OK && same(before, nbefore, after, nafter),
           "same picture at the new port (%lu bytes)", nafter);
  }
  close_cam(moved);
  close_cam(old);
  free(before);
  free(after);

  ctl(2, "port", NULL);
  detect(ports, sizeof ports);
  expect(!strcmp(ports, "usb:001,001 usb:001,002"), "port file removed: %s", ports);
  Camera* back = open_at("usb:001,002", 1, &rc);
  expect(back != NULL, "usb:001,002 opens again: %d", rc);
  close_cam(back);
}

/* ---- cam<n>.held and a second open in this program ------------------------------------------- */

static void test_claims(void) {
  char ports[256];
  struct shot s;
  int rc;

  printf("== cam1.held: another program holds camera 1\n");
  ctl(1, "held", "");
  detect(ports, sizeof ports);
  expect(strstr(ports, "usb:001,001") != NULL, "still listed: %s", ports);
  for (int with_model = 1; with_model >= 0; with_model--) {
    Camera* cam = open_at("usb:001,001", with_model, &rc);
    expect(!cam && rc == GP_ERROR_IO_USB_CLAIM, "open (model %s): %d",
           with_model ? "set" : "detected", rc);
    close_cam(cam);
  }
  ctl(1, "held", NULL);
  Camera* cam = open_at("usb:001,001", 1, &rc);
  expect(cam != NULL, "file removed: the next open works (%d)", rc);

  printf("== a second open of camera 1 while a Camera holds it\n");
  Camera* second = open_at("usb:001,001", 1, &rc);
  expect(!second && rc == GP_ERROR_IO_USB_CLAIM, "second open: %d", rc);
  close_cam(second);
  Camera* other = open_at("usb:001,002", 1, &rc);
  expect(other != NULL, "camera 2 opens beside it: %d", rc);
  close_cam(other);
  if (cam) {
    shoot(cam, &s);
    expect(one_picture(&s), "the first Camera still captures");
    gp_camera_exit(cam, ctx);
  }
  second = open_at("usb:001,001", 1, &rc);
  expect(second != NULL, "after gp_camera_exit of the first: open works (%d)", rc);
  close_cam(second);
  if (cam) gp_camera_unref(cam);

  /* Unplugged, then closed: the next open after the replug works. */
  cam = open_at("usb:001,001", 1, &rc);
  ctl(1, "unplugged", "");
  rc = cam ? gp_camera_trigger_capture(cam, ctx) : -999;
  expect(rc == GP_ERROR_IO_USB_FIND, "unplugged: trigger %d", rc);
  close_cam(cam);
  ctl(1, "unplugged", NULL);
  cam = open_at("usb:001,001", 1, &rc);
  expect(cam != NULL, "unplug + exit + replug: open works (%d)", rc);

  /* Unplugged and replugged while still open: the old handle belongs to the device that went. */
  ctl(1, "unplugged", "");
  rc = cam ? gp_camera_trigger_capture(cam, ctx) : -999;
  expect(rc == GP_ERROR_IO_USB_FIND, "unplugged again, Camera kept open: trigger %d", rc);
  ctl(1, "unplugged", NULL);
  Camera* fresh = open_at("usb:001,001", 1, &rc);
  expect(fresh != NULL, "replugged: a new Camera opens beside the old one (%d)", rc);
  rc = cam ? gp_camera_trigger_capture(cam, ctx) : -999;
  expect(rc == GP_ERROR_IO_USB_FIND, "  the old one stays unplugged: trigger %d", rc);
  if (fresh) {
    shoot(fresh, &s);
    expect(one_picture(&s), "  the new one captures");
  }
  close_cam(fresh);
  close_cam(cam);
}

/* ---- capture faults: slow:MS, fullevent, ioerror --------------------------------------------- */

/* Unplugs camera 1 once it has taken the capture command (its .once file is used up). */
static void* unplug_when_taken(void* arg) {
  (void)arg;
  for (int i = 0; i < 6000 && ctl_exists(1, "capture.once"); i++) usleep(10000);
  ctl(1, "unplugged", "");
  return NULL;
}

static void test_capture_faults(void) {
  static const struct {
    const char* word;
    int trigger_rc;
    int files;     /* FILE_ADDED events that follow */
    int storefull; /* a "PTP Event 400a" event follows */
    int min_ms;    /* the trigger call lasts at least this long */
  } cases[] = {
      {"slow:1500", GP_OK, 1, 0, 1500},
      {"fullevent", GP_OK, 0, 1, 0},
      {"ioerror", GP_ERROR_IO, 0, 0, 0},
      {"noevent", GP_OK, 0, 0, 0},
  };
  struct shot s;
  int rc;

  Camera* cam = open_at("usb:001,001", 1, &rc);
  expect(cam != NULL, "open camera 1: %d", rc);
  if (!cam) return;
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
    printf("== cam1.capture.once = %s\n", cases[i].word);
    ctl(1, "capture.once", cases[i].word);
    shoot(cam, &s);
    print_shot("cam1", &s);
    int storefull = 0;
    for (int k = 0; k < s.nevents; k++)
      storefull |= s.type[k] == GP_EVENT_UNKNOWN && !strncmp(s.text[k], "PTP Event 400a", 14);
    expect(s.rc == cases[i].trigger_rc, "trigger %d", s.rc);
    expect(s.files == cases[i].files, "%d picture(s)", s.files);
    expect(storefull == cases[i].storefull, "store-full event: %s", storefull ? "yes" : "no");
    /* A lower bound only: a loaded machine makes the call longer, never shorter. */
    expect(s.trigger_ms >= cases[i].min_ms, "trigger took %.0f ms, at least %d", s.trigger_ms,
           cases[i].min_ms);
    expect(!ctl_exists(1, "capture.once"), "the .once file is used up");
    shoot(cam, &s);
    expect(one_picture(&s), "the next capture gives its picture");
  }

  printf("== cam1.capture.once = slow:60000, unplugged before the camera answers\n");
  ctl(1, "capture.once", "slow:60000");
  pthread_t t;
  pthread_create(&t, NULL, unplug_when_taken, NULL);
  rc = gp_camera_trigger_capture(cam, ctx);
  pthread_join(t, NULL);
  /* Without the unplug ending the wait, the trigger would answer GP_OK a minute later. ptp2
   * reports any failed read of an answer as GP_ERROR_IO. */
  expect(rc == GP_ERROR_IO, "trigger %d", rc);
  ctl(1, "unplugged", NULL);
  close_cam(cam);
}

/* ---- cam<n>.rawjpeg, cam<n>.rawonly ---------------------------------------------------------- */

static void test_raw(void) {
  static const struct {
    const char* file;
    int files;
    const char *first, *second;
  } cases[] = {
      {"rawjpeg", 2, ".CR2", ".JPG"},
      {"rawonly", 1, ".CR2", NULL},
  };
  struct shot s;
  int rc;
  char* ref = NULL;
  unsigned long nref = 0;

  Camera* cam = open_at("usb:001,001", 1, &rc);
  expect(cam != NULL, "open camera 1: %d", rc);
  if (!cam) return;
  shoot(cam, &s);
  expect(one_picture(&s) && download(cam, &s.file[0], &ref, &nref) == GP_OK,
         "a JPEG without the files, for reference");

  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
    printf("== cam1.%s\n", cases[i].file);
    ctl(1, cases[i].file, "");
    shoot(cam, &s);
    print_shot("cam1", &s);
    ctl(1, cases[i].file, NULL);
    expect(s.rc == GP_OK && s.files == cases[i].files &&
               s.type[s.nevents - 1] == GP_EVENT_CAPTURE_COMPLETE,
           "%d file(s), then CAPTURE_COMPLETE", cases[i].files);
    if (s.files != cases[i].files) continue;
    expect(!strcmp(ends(&s.file[0]), cases[i].first), "first %s", s.file[0].name);
    if (cases[i].second) {
      expect(!strcmp(ends(&s.file[1]), cases[i].second), "then %s", s.file[1].name);
      expect(!strncmp(s.file[0].name, s.file[1].name, strlen(s.file[0].name) - 4) &&
                 !strcmp(s.file[0].folder, s.file[1].folder),
             "one base name, one folder");
    }

    char *raw = NULL, *chunks = NULL;
    unsigned long nraw = 0, nchunks = 0;
    rc = download(cam, &s.file[0], &raw, &nraw);
    expect(rc == GP_OK && nraw > 1024 && !memcmp(raw, "II*\0", 4) &&
               strstr(raw + 8, "VCAM RAW VCAM001") == raw + 8,
           "RAW: %d, %lu bytes, a TIFF header and the camera's serial", rc, nraw);
    rc = read_chunks(cam, &s.file[0], 1000, &chunks, &nchunks);
    expect(rc == GP_OK && same(raw, nraw, chunks, nchunks),
           "RAW read in chunks of 1000: %d, %lu bytes", rc, nchunks);
    free(raw);
    free(chunks);
    if (cases[i].second) {
      char* jpeg = NULL;
      unsigned long njpeg = 0;
      rc = download(cam, &s.file[1], &jpeg, &njpeg);
      expect(rc == GP_OK && same(ref, nref, jpeg, njpeg), "JPEG: %d, the camera's picture", rc);
      free(jpeg);
    }
    for (int k = 0; k < s.files; k++) {
      rc = gp_camera_file_delete(cam, s.file[k].folder, s.file[k].name, ctx);
      expect(rc == GP_OK, "delete %s: %d", s.file[k].name, rc);
      rc = download(cam, &s.file[k], &raw, &nraw);
      free(raw);
      expect(rc < GP_OK, "  then it is gone: %d", rc);
    }
  }
  free(ref);
  close_cam(cam);
}

/* ---- cam<n>.busyafter ------------------------------------------------------------------------ */

static void test_busyafter(void) {
  struct shot s;
  int rc;

  printf("== cam1.busyafter = 2\n");
  Camera* cam = open_at("usb:001,001", 1, &rc);
  expect(cam != NULL, "open camera 1: %d", rc);
  if (!cam) return;
  ctl(1, "busyafter", "2");
  for (int round = 1; round <= 2; round++) {
    shoot(cam, &s);
    expect(one_picture(&s), "round %d: a picture", round);
    for (int k = 1; k <= 2; k++) {
      rc = gp_camera_trigger_capture(cam, ctx);
      expect(rc == GP_ERROR_CAMERA_BUSY, "  trigger %d after it: %d", k, rc);
    }
  }
  shoot(cam, &s);
  expect(one_picture(&s), "the third trigger after a picture works");
  rc = gp_camera_trigger_capture(cam, ctx);
  expect(rc == GP_ERROR_CAMERA_BUSY, "  and the count starts again: %d", rc);
  ctl(1, "busyafter", NULL);
  shoot(cam, &s);
  expect(one_picture(&s), "file removed: captures work");
  close_cam(cam);
}

/* ---- ioerror in cam<n>.getobject(.once) ------------------------------------------------------ */

static void test_download_ioerror(void) {
  char ports[256];
  struct shot s;
  char *ref = NULL, *data = NULL;
  unsigned long nref = 0, n = 0;
  int rc;

  printf("== cam1.getobject(.once) = ioerror\n");
  Camera* cam = open_at("usb:001,001", 1, &rc);
  expect(cam != NULL, "open camera 1: %d", rc);
  if (!cam) return;
  shoot(cam, &s);
  expect(one_picture(&s) && download(cam, &s.file[0], &ref, &nref) == GP_OK, "a picture");

  ctl(1, "getobject.once", "ioerror");
  rc = download(cam, &s.file[0], &data, &n);
  free(data);
  expect(rc == GP_ERROR_IO, "gp_camera_file_get: %d", rc);
  rc = download(cam, &s.file[0], &data, &n);
  expect(rc == GP_OK && same(ref, nref, data, n), "the next one works: %d", rc);
  free(data);

  ctl(1, "getobject.once", "ioerror");
  rc = read_chunks(cam, &s.file[0], 65536, &data, &n);
  free(data);
  expect(rc == GP_ERROR_IO, "gp_camera_file_read: %d", rc);
  rc = read_chunks(cam, &s.file[0], 65536, &data, &n);
  expect(rc == GP_OK && same(ref, nref, data, n), "the next one works: %d", rc);
  free(data);

  ctl(1, "getobject", "ioerror");
  int rc1 = download(cam, &s.file[0], &data, &n);
  free(data);
  int rc2 = download(cam, &s.file[0], &data, &n);
  free(data);
  ctl(1, "getobject", NULL);
  expect(rc1 == GP_ERROR_IO && rc2 == GP_ERROR_IO, "cam1.getobject fails every download: %d, %d",
         rc1, rc2);
  detect(ports, sizeof ports);
  expect(strstr(ports, "usb:001,001") != NULL, "the camera stays plugged: %s", ports);
  shoot(cam, &s);
  expect(one_picture(&s) && download(cam, &s.file[0], &data, &n) == GP_OK, "and works on");
  free(data);
  free(ref);
  close_cam(cam);
}

/* ---- cam<n>.openhang: a body that does not answer its OpenSession --------------------------- */

/* An open of camera 1 on a thread of its own, and when it ended. */
struct held_open {
  pthread_t thread;
  volatile int done;
  int rc;
  Camera* cam;
};

static void* open_camera1(void* arg) {
  struct held_open* o = arg;
  o->cam = open_at("usb:001,001", 1, &o->rc);
  o->done = 1;
  return NULL;
}

/* Waits up to ms for the open to end; 1 when it has. */
static int open_ends_within(struct held_open* o, int ms) {
  for (int i = 0; i < ms / 10 && !o->done; i++) usleep(10000);
  return o->done;
}

static void test_open_hang(void) {
  char ports[256];
  struct shot s;
  struct held_open o;

  printf("== cam1.openhang: the open waits until the file goes\n");
  ctl(1, "openhang", "");
  memset(&o, 0, sizeof o);
  pthread_create(&o.thread, NULL, open_camera1, &o);
  usleep(800000);
  expect(!o.done, "gp_camera_init has not returned after 800 ms");
  detect(ports, sizeof ports);
  expect(strstr(ports, "usb:001,001") && strstr(ports, "usb:001,002"),
         "autodetect lists both meanwhile: %s", ports);
  int rc;
  Camera* other = open_at("usb:001,002", 1, &rc);
  expect(other != NULL, "camera 2 opens meanwhile: %d", rc);
  close_cam(other);
  ctl(1, "openhang", NULL);
  /* A generous bound: the kit looks at the file every 20 ms. */
  expect(open_ends_within(&o, 10000), "file removed: the open returns");
  pthread_join(o.thread, NULL);
  expect(o.cam && o.rc == GP_OK, "and succeeds: %d", o.rc);
  if (o.cam) {
    char serial[64];
    serial_of(o.cam, serial, sizeof serial);
    expect(serial[0] != 0, "the camera answers: serial %s", serial);
    shoot(o.cam, &s);
    expect(one_picture(&s), "and captures");
  }
  close_cam(o.cam);

  printf("== cam1.openhang, then unplugged: the open fails\n");
  ctl(1, "openhang", "");
  memset(&o, 0, sizeof o);
  pthread_create(&o.thread, NULL, open_camera1, &o);
  usleep(300000);
  expect(!o.done, "gp_camera_init has not returned after 300 ms");
  ctl(1, "unplugged", "");
  expect(open_ends_within(&o, 10000), "unplugged: the open returns");
  pthread_join(o.thread, NULL);
  expect(!o.cam && o.rc < GP_OK, "with a failure: %d", o.rc);
  ctl(1, "unplugged", NULL);
  ctl(1, "openhang", NULL);
  o.cam = open_at("usb:001,001", 1, &o.rc);
  expect(o.cam != NULL, "replugged, file removed: the next open works (%d)", o.rc);
  close_cam(o.cam);
}

static void log_to_stderr(GPLogLevel level, const char* domain, const char* str, void* data) {
  (void)level;
  (void)data;
  fprintf(stderr, "%s: %s\n", domain, str);
}

int main(int argc, char** argv) {
  static const struct {
    const char* name;
    void (*run)(void);
  } groups[] = {
      {"port", test_port_move},         {"claims", test_claims},
      {"capture", test_capture_faults}, {"raw", test_raw},
      {"busyafter", test_busyafter},    {"ioerror", test_download_ioerror},
      {"openhang", test_open_hang},
  };

  setvbuf(stdout, NULL, _IOLBF, 0);
  if (!getenv("VCAMERA_CTL") || !getenv("IOLIBS")) {
    fprintf(stderr,
            "set VCAMERA_CTL, VUSB_CAMERAS=2, VCAMERADIR_1/2, HOME and IOLIBS (see README.md)\n");
    return 2;
  }
  /* HABITS_DEBUG=1: libgphoto2's debug log on stderr */
  if (getenv("HABITS_DEBUG")) gp_log_add_func(GP_LOG_DEBUG, log_to_stderr, NULL);
  ctx = gp_context_new();
  gp_abilities_list_new(&abilities);
  gp_abilities_list_load(abilities, ctx);

  /* Groups named on the command line (port claims capture raw busyafter ioerror openhang), or
   * all. */
  for (size_t g = 0; g < sizeof groups / sizeof groups[0]; g++) {
    int run = argc < 2;
    for (int i = 1; i < argc; i++) run |= !strcmp(argv[i], groups[g].name);
    if (run) groups[g].run();
  }

  gp_abilities_list_free(abilities);
  gp_context_unref(ctx);
  printf("%s\n", failures ? "FAILED" : "all habits as expected");
  return failures ? 1 : 0;
}
