(function () { const fn = window['__TEMPLATE_listenersFunctionName__']; fn && fn({event: '__TEMPLATE_event__', payload: __TEMPLATE_payload__}, __TEMPLATE_ids__) })()
