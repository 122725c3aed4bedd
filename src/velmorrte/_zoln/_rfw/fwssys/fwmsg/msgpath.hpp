#pragma once
// The map of the message path: the walk of one send and of one delivery, and every piece of state the path keeps beyond one
// of them. No code: each row names where its step or state lives. Kept state not listed here is not added; none holds an
// application's object past its letting go. Both walks run attached; "tag" is a class's version tag.
//
// The send, on the sending task's thread (fwmsg/apiimpl unless named):
// | step | file: function                              | reads                                 | hands on                         |
// |------|---------------------------------------------|---------------------------------------|----------------------------------|
// | 1    | xmsgdirectorimpl.cpp: _SendXMsg             | the call's arguments                  | the owed wakes, the view scope   |
// | 2    | xmsgsendrequest.cpp: _XMsgRequestRun        | the manager's gates (_ReadForSend),   | _BuiltXMsg: the message over the |
// |      |   the request's checks in rule order        | sender (_SenderView), receiver        | checked fields, the sender's     |
// |      |                                             | (_ReceiverView, Receiving), label,    | task, view and connection, the   |
// |      |                                             | cluster, payload, _AdmittedFields     | receiver found (xmsgreceiver.hpp)|
// | 3    | xmsgdirectorimpl.cpp: HandOver              | _BuiltXMsg                            | _MsgInTransit, _XMsgSenderTaken  |
// | 4    | apptask_ops.cpp: _AppTaskHandOver with the  | the request's task manager, sender's  | the message, the sender's answers|
// |      |   connection's apptaskconn_send.hpp in line;| phase (_MsgSenderRead), connection    | on its header                    |
// |      |   absrunner_intake.cpp: _SendMsgInScope     | under its mutex, runnable, dispatcher |                                  |
// | 5    | svcdisp.cpp: DispatchJudged, _Serving       | the dispatcher's class (by tag), its  | the receiver's card and agent    |
// |      |                                             | own task's words and gate; under the  |                                  |
// |      |                                             | registry's lock, the receiver's card  |                                  |
// | 6    | absrunner_intake.cpp: _RblDispAgent::       | under md_ the receiver's task's words | the record (xmsgwire.cpp, copied |
// |      |   _ServeMessage; fwfifo_entry.hpp           | and id, on its kept C++ part          | by cargo_copy.hpp) pushed as the |
// |      |                                             |                                       | queue's entry; the wake owed     |
// | 7    | the send scope's end (owed_wakes.hpp)       | the owed wakes                        | the receiver woken               |
// Where a layer is overridden in Python, or the message leaves the plain walk (an agent of
// Python, a payload inside its dump), step 5 turns to the layered delivery, which makes the
// dump's face (_DispPushDumpOf) and the per-target state the plain walk never makes.
//
// The delivery, on the receiving task's thread (fwcore/ipc/fws unless named):
// | step | file: function                              | reads                                 | hands on                         |
// |------|---------------------------------------------|---------------------------------------|----------------------------------|
// | 1    | absrunner_queues.cpp: QueueRunPhase         | the runnable's C++ object, the hook's | the run phase's findings (below) |
// |      |   (_RblExecuteAutoManagedExtQueue)          | executor, connection, view class      |                                  |
// | 2    | absrunner_queues.cpp: QueueMessageDrivenStep| the external queue, waited on detached| the batch, taken under the lock  |
// |      |                                             | (fwfifo_core.hpp); the state mapped   | that saw the wait end            |
// | 3    | absrunner_queues.cpp:                       | per message the record, one task view | _RblDelivery; the message rebuilt|
// |      |   QueueProcessExternalBatch                 | and the state mapping                 | over the record (_DeserializeMsg,|
// |      |                                             |                                       | _XMsgCoreTakingRecord)           |
// | 4    | absrunner_queues.cpp: QueueDeliverPlain     | _RblDelivery (judged again, Stand,    | the application's hook called:   |
// |      |   (else QueueHandToHook); absrunner_xtor.cpp| once a step Passed Python code); the  | the one Python call              |
// |      |   DeliverPlain (else _RblEvalXR)            | task object by the run phase's mirror |                                  |
// | 5    | absrunner_xtor.cpp: DeliverPlain, the walk  | the mode word (lcmodeword.hpp), the   | the task's next step             |
// |      |   else absrunner_eval.cpp: _RblEvalAfterCall| error filings (pcfaulthandler.hpp)    |                                  |
// | 6    | absrunner_msg.cpp: _CleanUp; then           | the item's fields as they stand;      | the parts released, or kept as   |
// |      |   xmsgcoreimpl.cpp: _ReleaseDelivered       | whether the message is held here alone| the thread's spare               |
// The hook's reads of the message view, its header and payload reach their C++ bodies through getset descriptors (_zolng/_rfwg/gbindad_msg_py.cpp,
// gbindad_payload_py.cpp); the payload and the header objects are made at their first read.
//
// Kept across sends or deliveries:
// | what                                   | where                              | owner           | holds while                        | lock          |
// |----------------------------------------|------------------------------------|-----------------|------------------------------------|---------------|
// | a task's view up from its connection   | apptaskconn.hpp: _upView           | the connection  | every layer's class keeps its tag; | atomic        |
// |                                        |                                    |                 | dropped with the mirror's link     |               |
// | the sending run's own task and view    | lcdirector_queries.cpp: lcdirOwn   | the host thread | its task runs, or a send reads it  | thread's own  |
// | the mode word found normal             | lcdelegateclient.hpp: normalAt_    | the client      | the word holds that value          | atomic        |
// | the mode word of no change             | lcdelegateclient.hpp: quiet_       | the client      | the word holds that value          | updater's own |
// | table rows and their tasks by id/thread| taskdirectorimpl.cpp: TDirRowMemo  | each thread     | the table's generation stands      | thread's own  |
// | classes keeping a layer's queries      | apptask_query.cpp: xtqKnown        | process         | the class's tag stands             | atomic        |
// | classes keeping overridable members    | absrunner_state_py.hpp:            | each holder     | the class's tag stands; an instance| atomic word   |
// |                                        |   _RblKeptMembers (svcdisp: kept_) |                 | attribute is asked each time       |               |
// | an agent's driving task, its queue     | absrunner_intake.cpp: _RblDispAgent| the agent       | the face's field holds that object | _KeptShared   |
// |                                        |   task_ (_RblFieldTask), xq_       |                 | (the task: of the tag judged)      |               |
// | the dispatcher's own driving task      | svcdisp.hpp: ownTask_ (_RblField-  | the dispatcher  | its field holds that task of the   | _KeptShared   |
// |                                        |   Task)                            |                 | tag judged; each kept for its life |               |
// | the registry, a service's run gate     | svcdisp.hpp: tr_; afwfacility_py:  | their holders   | until the holder goes              | _KeptShared   |
// |                                        |   ssm_                             |                 |                                    |               |
// | the dispatcher's face and runnable     | absrunner.cpp: publishedDispatcher;| process         | the class attribute holds that face| the GIL       |
// |                                        |   absrunner_state_py.cpp:          |                 | (GIL builds only)                  |               |
// |                                        |   rblFoundDispatcher               |                 |                                    |               |
// | the message director's class           | apptaskagent.cpp: ataDirectorSeen  | process         | the module's dict is unchanged     | dict watcher  |
// |                                        |                                    |                 | (GIL builds only)                  |               |
// | the registered hook bodies             | absrunner_xtor.cpp:                | process         | the interpreter's life             | atomic        |
// |                                        |   xtorMessageBodies, xtorRunBodies |                 |                                    |               |
// | the registry's payload class, payload  | gbind_py.cpp: gbindPlainPayloadSlot| process         | the class's tag stands             | atomic        |
// |   classes' own __init__                | gbindad_payload_py.cpp: xpayload*  |                 |                                    |               |
// | the driving task, its C++ part and the | absrunner_state_py.hpp: _RblTask-  | the run phase   | the field holds that task of the   | thread's own  |
// |   runnable (the hook's sends take it)  |   MemoScope kept_, records_, rbl_  |                 | tag judged; dropped with the phase |               |
// | the run phase's findings (executor,    | absrunner_queues.cpp: QueueRunPhase| the run phase   | the executor's tag, the fields'    | thread's own  |
// |   guide, view and face members' places,|   (_RebuilderMemo, QueueContext-   |                 | objects, the classes' tags stand   |               |
// |   conn, classes' answers, view class,  |   Swap, _RblDeliveryClasses);      |                 | the mirror: while the connection   |               |
// |   rebuilder, room, mirror, agent slot) |   _RblConnPart::mirror, agentXtInst|                 | mirrors it (never replaced)        |               |
// | a task's emblem, error holder, signs   | acoretask.hpp: _KeptShared         | the task        | until the task goes                | _KeptShared   |
// | the lifecycle manager's guard, delegate| lcdirector.hpp: gi_, pi_           | the manager     | until the manager goes             | _KeptShared   |
// | the last hook's message view           | gbind_py.hpp: _GbindMessageViews:: | the run phase   | nothing else holds it once ended   | thread's own  |
// |                                        |   view_                            |                 |                                    |               |
// | the spare messages, payload, container | xmsgcoreimpl.hpp: _XMsgSpare;      | the run phase   | found alone at its release, out of | thread's own  |
// |   and bare handle; a sent message too  |   plainmsg.hpp: _BareXMsgOf        |                 | any walk's reach (_XMsgSpares)     |               |
// | freed blocks of a message's parts      | thread_spare.hpp: _SpareBlocks     | each thread     | memory only, six at most           | thread's own  |
// | the futex words a thread's sends woke; | owed_wakes.hpp: _OwedWakes::words; | each thread;    | memory only, eight at most; the    | thread's own; |
// |   the note that their waker stays on   |   futex_word.hpp: wakerCpu_        |   the word      |   note until the waker detaches    |   atomic      |
// | the host's main thread identifier      | taskkit_py_threads.cpp: mainThread-| process         | asked again in a forked child      | atomic        |
// |                                        |   Ident (_PyOnMainThread)          |                 |                                    |               |
// | seams, payload codec; the cluster map  | xmsgseams.cpp, xmsgpayload.cpp;    | process         | set once at module load; the map's | atomic; the   |
// |   and its application pairs            |   msgclustermap.cpp, -pairs.hpp    |                 | pairs added until a de-injection   | map's lock    |
// | API classes, member and attribute names| _PyProcessRef, _RblMember, _RblName| process         | the interpreter's life             | set once      |
// Off the path, a service cycle's run phase keeps its queues, run hook, conn, classes' answers and a view of its task (absrunner_cycle.cpp: the fields
// hold them, the tags stand), and reads the queues' empty_ (fwfifo_core.hpp) and its registry's quietAt_, each written under its holder's lock.
// Kept within one send or delivery only: the owed wakes (their words: above), the view scope (_XtViewScope), the send's reading of its peers
// (_XMsgSendReading), the director's (_FwApiReading, _LcLookupGates), _BuiltXMsg, _MsgInTransit and the walk's hold on the record; the back-log item,
// its rebuilt message, the record's contents, and _RblDelivery, whose judgements stand until Python ran.
