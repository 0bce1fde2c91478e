# The engine's public face: the engine headers that code outside the engine
# may include. The server (server/) and the benchmarks (bench/) are the
# engine's own tools and reach everywhere; every other top-level folder of the
# tree (the program folders, ui/, reportengine/, app/) keeps to these lists.
# cmake/enginefacecheck.cmake checks every #include of an engine header there
# against them (the CTest test engine_public_face).
#
# A header not listed here is the engine's inside. Reaching it from outside
# is either a missing piece of the public face (add it to the engine and use
# it) or one of the reasoned exceptions at the end, each scoped to a folder.

# What any code may include: the value types and text, date and number
# helpers the program shares with the engine, the engine's errors, and the
# dataset components (session, database, table, query, fields, parameters,
# data source) with their types.
set(LUMEN_ENGINE_PUBLIC_HEADERS
  engine/base/charset.h
  engine/base/converterror.h
  engine/base/currency.h
  engine/base/dateutils.h
  engine/base/engineerror.h
  engine/base/errorcodes.h
  engine/base/formatmask.h
  engine/base/locales.h
  engine/base/numberutils.h
  engine/base/os.h
  engine/base/textutils.h
  engine/base/valuetexts.h
  engine/datasets/dataset.h
  engine/datasets/datasource.h
  engine/datasets/dberrors.h
  engine/datasets/dbtypes.h
  engine/datasets/field.h
  engine/datasets/fieldclasses.h
  engine/datasets/tolvandatabase.h
  engine/datasets/tolvanfielddefs.h
  engine/datasets/tolvanparams.h
  engine/datasets/tolvansession.h
  engine/datasets/tolvantable.h
  engine/datasets/variant.h
  engine/sql/tolvanquery.h
)

# What tests may include besides (test programs *_test.cpp, their fixtures
# *_fixture.h and helper programs *_helper.cpp): the engine's test kit, and
# the few inner pieces that tests use to build or inspect what the program
# cannot reach through the components.
set(LUMEN_ENGINE_TEST_HEADERS
  # Scratch folders, expected errors, second processes, injected file faults.
  engine/base/testsupport.h
  engine/base/helperprocess.h
  engine/storage/filefaults.h
  # Ready-made datasets and table components for tests of controls, reports
  # and tables.
  engine/datasets/arraydataset_fixture.h
  engine/datasets/components_fixture.h
  engine/datasets/tablecomponent_fixture.h
  # The engine's field types, against which tests check the tables the
  # program creates and upgrades.
  engine/base/fieldtypes.h
  # A statement prepared without running it: tests check that the program's
  # SQL texts name only columns the tables have.
  engine/sql/querystatement.h
  # The database server as a child process with databases on folders, for
  # the tests of the program over the server.
  engine/sessions/remotedaemon_fixture.h
  # Tables written in the engine's old file formats, for tests of the
  # program's upgrade and integrity check of old data folders.
  engine/tables/oldtablewriter.h
)

# Reach-throughs of program code, each "folder/ header": any file under the
# folder may include the header.
set(LUMEN_ENGINE_REACH_THROUGHS
  # The backup takes the transaction lock of every table of the data folder
  # while it copies the files, and the backup, restore and archive check
  # work on the folder of a database: the database component does not offer
  # either.
  "admin/ engine/sessions/datadirectory.h"
  "admin/ engine/storage/lockfile.h"
  # A restore replaces every table file of the folder, all or none, while no
  # table is open.
  "admin/ engine/sessions/databasereplace.h"
  # The archive check runs VERIFY TABLE and collects the findings that the
  # statement reports through its log handler, which the query component
  # does not pass on.
  "admin/ engine/sql/querystatement.h"
  # Start-up deletes a stale lock file through the engine's own file layer,
  # which refuses while another program still holds the file.
  "core/ engine/storage/enginefile.h"
  "core/ engine/storage/openfiles.h"
  # A work table's name is claimed with a semaphore lock, whose number must
  # stay below the engine's number of semaphores.
  "core/ engine/storage/enginesettings.h"
  # Files the program writes itself (statutory files, report templates, the
  # report engine's safe file writes) count and fail through the engine's
  # injected file faults, so that fault tests cover them as they cover the
  # tables; without an armed fault this costs one load of a flag.
  "payroll/ engine/storage/filefaults.h"
  "reports/ engine/storage/filefaults.h"
  "reportengine/ engine/storage/filefaults.h"
)
